/*
 * Machine-dependent JNI types for a 64-bit Windows target (LLP64). The JDK on
 * the build machine ships only its own platform's jni_md.h; this folder comes
 * before the JDK's include folder when the DLL is cross-built, so that
 * JNIEXPORT marks the natives for export from the DLL.
 */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* long is 32 bits under LLP64. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
