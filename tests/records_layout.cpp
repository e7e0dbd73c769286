/* Compiled with -m32 by CTest: the static_asserts of the host headers prove
 * the host's byte offsets under a 32-bit build. Also valid C. */
#include "host/kernel.h"
#include "host/records.h"
#include "host/status.h"
#include "host/vector.h"
#include "host/window.h"

int records_layout_checked(void);
int records_layout_checked(void) { return (int)sizeof(LoadRequest); }
