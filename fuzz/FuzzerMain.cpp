// The libFuzzer entry of one fuzz target; TARN_FUZZ_ENTRY names its function (fuzz/targets).
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return TARN_FUZZ_ENTRY(data, size);
}
