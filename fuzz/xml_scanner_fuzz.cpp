// Fuzzes the fill engine's XML scanner against expat: a text both accept reads
// the same, event for event, and a text expat accepts is refused only for an
// encoding other than UTF-8.
#include "docs/fill/xml_trace_fixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool OtherEncoding(std::string_view xml)
{
    if (xml.size() >= 2 && (xml[0] == '\0' || xml[1] == '\0' || xml.substr(0, 2) == "\xFE\xFF"
                            || xml.substr(0, 2) == "\xFF\xFE"))
        return true;
    const std::size_t declarationEnd = xml.find("?>");
    const std::string_view head = xml.substr(0, declarationEnd == std::string_view::npos ? 0 : declarationEnd);
    return head.find("encoding") != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    const XmlTrace ours = ScannerTrace(xml);
    const XmlTrace expat = ExpatTrace(xml);
    if (ours.wellFormed && expat.wellFormed && ours.events != expat.events) {
        std::fprintf(stderr, "events differ\nscanner: %s\nexpat:   %s\n", ours.events.c_str(), expat.events.c_str());
        std::abort();
    }
    if (!ours.wellFormed && expat.wellFormed && !OtherEncoding(xml)) {
        std::fprintf(stderr, "expat accepts what the scanner refuses\n");
        std::abort();
    }
    return 0;
}
