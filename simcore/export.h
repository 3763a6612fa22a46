// Linkage of the simulated core's operations: exported by name on Linux; on
// Windows the module-definition file exports them by ordinal only.
#ifndef VLW7_SIMCORE_EXPORT_H
#define VLW7_SIMCORE_EXPORT_H

#if defined(_WIN32)
#define CORE_OP extern "C"
#else
#define CORE_OP extern "C" __attribute__((visibility("default")))
#endif

#endif  // VLW7_SIMCORE_EXPORT_H
