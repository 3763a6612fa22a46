# Finds the JDK from the javac on the PATH when JAVA_HOME is not set, so that
# FindJava and FindJNI see the same JDK as the shell.
if(NOT DEFINED ENV{JAVA_HOME} OR "$ENV{JAVA_HOME}" STREQUAL "")
  find_program(VLW7_JAVAC javac NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VLW7_JAVAC)
    message(FATAL_ERROR "javac not found on the PATH; install a JDK (openjdk-17-jdk-headless)")
  endif()
  file(REAL_PATH "${VLW7_JAVAC}" vlw7_javac_real)
  cmake_path(GET vlw7_javac_real PARENT_PATH vlw7_jdk_bin)
  cmake_path(GET vlw7_jdk_bin PARENT_PATH vlw7_jdk_home)
  set(ENV{JAVA_HOME} "${vlw7_jdk_home}")
endif()
set(VLW7_JAVA_HOME "$ENV{JAVA_HOME}")
message(STATUS "JDK: ${VLW7_JAVA_HOME}")
