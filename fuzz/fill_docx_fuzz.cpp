// Fuzzes the fill engine's .docx reader: any input ends in a filled document or a Russian refusal.
#include "fill_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFill(data, size, FillFormat::Docx);
    return 0;
}
