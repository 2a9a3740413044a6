/*
 * Both trace functions feed one XML text to a reader and record its events into an Events string
 * in one shared notation, so the project's scanner and expat can be compared by string equality.
 * Character data is collected in pending and written as a single T[...] entry only when a start
 * tag, an end tag, a CDATA section or the end of the trace flushes it. ScannerTrace drives ScanXml
 * through a Recorder handler. ExpatTrace registers C callbacks that share one ExpatState through
 * the parser's user data. Each function returns whether its reader accepted the text, together
 * with the events recorded up to that point.
 */
#include "docs/fill/xml_trace_fixture.h"

#include "docs/fill/xml_scanner.h"

#include <expat.h>

#include <climits>

namespace {

// Character data is written as it comes and joined afterwards: both readers
// may cut it at different places.
struct Events {
    std::string text;
    std::string pending;

    // Writes the collected text as one entry and empties it, so pieces that arrive separately are
    // joined: "a" then "b" give T[ab]. An empty run leaves no mark.
    void Flush()
    {
        if (!pending.empty())
            text += "T[" + pending + "]";
        pending.clear();
    }
    // The bracket stays open until EndStart so that attributes fall inside it: <x a="1"> gives S[x
    // a=1].
    void Start(std::string_view name)
    {
        Flush();
        text += "S[";
        text += name;
    }
    // Names and values are written without quotes or escaping.
    void Attribute(std::string_view name, std::string_view value)
    {
        text += " ";
        text += name;
        text += "=";
        text += value;
    }
    void EndStart() { text += "]"; }
    void End()
    {
        Flush();
        text += "E";
    }
    // Flushing first keeps the text before a section as its own entry: "a<![CDATA[b]]>" gives
    // T[a]C[b].
    void Cdata(std::string_view value)
    {
        Flush();
        text += "C[";
        text += value;
        text += "]";
    }
};

class Recorder : public XmlScanHandler {
public:
    Events events;
    // Returning true lets the scan go on; the qint64 argument is not used.
    bool StartElement(std::string_view name, const std::vector<XmlAttribute> &attributes, qint64) override
    {
        events.Start(name);
        for (const XmlAttribute &a : attributes)
            events.Attribute(a.name, XmlAttributeValue(a));
        events.EndStart();
        return true;
    }
    bool EndElement() override
    {
        events.End();
        return true;
    }
    // Plain pieces are appended as they are; the others go through AppendXmlText, which writes
    // into pending.
    void Characters(std::string_view raw, qint64, bool plain) override
    {
        if (plain)
            events.pending += raw;
        else
            AppendXmlText(raw, events.pending);
    }
    void CdataSection(std::string_view raw) override
    {
        // Line ends are made "\n" here as everywhere; nothing else is decoded.
        std::string text;
        // "\r\n" and a lone "\r" both become "\n": "a\r\nb\rc" gives "a\nb\nc".
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\r') {
                text += raw[i];
                continue;
            }
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        }
        // An empty section records nothing, which matches the expat end handler's empty check.
        if (!text.empty())
            events.Cdata(text);
    }
};

// Shared by every expat callback through the user data. While inCdata is set, character data goes
// to cdata instead of pending. The parser handle lets the doctype callback stop parsing.
struct ExpatState {
    Events events;
    bool inCdata = false;
    std::string cdata;
    XML_Parser parser = nullptr;
    bool doctype = false;
};

} // namespace

XmlTrace ScannerTrace(std::string_view xml)
{
    Recorder recorder;
    XmlScanError error;
    XmlTrace trace;
    trace.wellFormed = ScanXml(xml, recorder, error);
    // Records text that no later tag flushed, such as trailing text.
    recorder.events.Flush();
    trace.events = recorder.events.text;
    return trace;
}

XmlTrace ExpatTrace(std::string_view xml)
{
    ExpatState state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void *data, const XML_Char *name, const XML_Char **attributes) {
            auto *s = static_cast<ExpatState *>(data);
            s->events.Start(name);
            // Expat passes attributes as a null-terminated array of name and value pairs.
            for (const XML_Char **a = attributes; *a; a += 2)
                s->events.Attribute(a[0], a[1]);
            s->events.EndStart();
        },
        [](void *data, const XML_Char *) { static_cast<ExpatState *>(data)->events.End(); });
    // Expat may deliver one run of text in several calls; the pieces are joined in cdata or
    // pending.
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *text, int length) {
        auto *s = static_cast<ExpatState *>(data);
        (s->inCdata ? s->cdata : s->events.pending).append(text, static_cast<std::size_t>(length));
    });
    XML_SetCdataSectionHandler(
        parser,
        [](void *data) {
            auto *s = static_cast<ExpatState *>(data);
            s->inCdata = true;
            // Clearing here keeps each section's text separate from the one before.
            s->cdata.clear();
        },
        [](void *data) {
            auto *s = static_cast<ExpatState *>(data);
            s->inCdata = false;
            if (!s->cdata.empty())
                s->events.Cdata(s->cdata);
        });
    // Any DOCTYPE stops the parse without resuming. The doctype flag then makes the trace not well
    // formed, whatever XML_Parse returns.
    XML_SetStartDoctypeDeclHandler(parser, [](void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        auto *s = static_cast<ExpatState *>(data);
        s->doctype = true;
        XML_StopParser(s->parser, XML_FALSE);
    });
    XmlTrace trace;
    // XML_Parse takes an int length, so a longer text is reported as not well formed without being
    // parsed. XML_TRUE marks this as the final chunk.
    trace.wellFormed = xml.size() <= INT_MAX
        && XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK && !state.doctype;
    // The events live in state, so freeing the parser first does not affect them.
    XML_ParserFree(parser);
    state.events.Flush();
    trace.events = state.events.text;
    return trace;
}
