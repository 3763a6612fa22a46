// vlW7's version, readable from the shipped binary with standard tools.
#include "version_note.h"

VLW7_VERSION_NOTE("vlW7 version " VLW7_VERSION)
