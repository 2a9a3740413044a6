// Fuzzes the fill engine's .rtf reader: any input ends in a filled document or a Russian refusal.
#include "fill_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFill(data, size, FillFormat::Rtf);
    return 0;
}
