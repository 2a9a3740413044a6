// The events a reader reports for an XML text, written as one string, from
// the project's scanner and from expat as a reference: start tags with their
// attribute values, end tags, character data (joined while nothing comes
// between) and CDATA text.
#pragma once

#include <string>
#include <string_view>

struct XmlTrace {
    bool wellFormed = false;
    std::string events;
};

XmlTrace ScannerTrace(std::string_view xml);
XmlTrace ExpatTrace(std::string_view xml);
