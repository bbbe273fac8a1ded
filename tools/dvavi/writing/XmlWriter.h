// XmlWriter.h - a streaming writer of XML 1.0 in UTF-8: elements, their
// attributes and text, escaped, handed to a sink in pieces of about 64 KiB,
// so a document of any length takes constant memory.
#ifndef DVAVI_XML_WRITER_H
#define DVAVI_XML_WRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::dvavi {

// Text made safe for XML 1.0 attribute values and character data: & < > "
// become references, tab, line feed and carriage return in an attribute
// character references (so a reader keeps them), other control characters
// (which XML 1.0 cannot carry at all) and bytes that are no valid UTF-8
// U+FFFD.
std::string EscapeXml(const std::string& utf8, bool attribute);

class CXmlWriter {
 public:
  using Sink = std::function<void(const char* data, size_t size)>;
  // `sink` takes every byte, in order. With `declaration` the document
  // begins with the XML declaration; without, the writer makes a fragment
  // (for Raw of another writer) whose elements are indented as if
  // `depth` elements were open around them.
  explicit CXmlWriter(Sink sink, bool declaration = true, size_t depth = 0);
  CXmlWriter(const CXmlWriter&) = delete;
  CXmlWriter& operator=(const CXmlWriter&) = delete;

  // A child of the open element (or the root); attributes may follow until
  // the next Open, Text, Raw or Close.
  CXmlWriter& Open(const char* name);
  CXmlWriter& Attribute(const char* name, const std::string& value);
  CXmlWriter& Attribute(const char* name, int64_t value);
  // Character data of the open element.
  CXmlWriter& Text(const std::string& utf8);
  // Markup written as it is (well-formed elements, made by another writer):
  // as a child of the open element.
  CXmlWriter& Raw(const char* data, size_t size);
  // Closes the innermost open element: "/>" when it has no content.
  CXmlWriter& Close();
  // Closes what is open and hands the rest to the sink.
  void Finish();
  // Bytes not yet handed to the sink.
  size_t Pending() const { return m_out.size(); }

 private:
  void EndStartTag();
  void Indent();
  void FlushIfLarge();

  Sink m_sink;
  std::string m_out;
  std::vector<std::string> m_open;
  size_t m_depth;
  bool m_inStartTag = false;
  bool m_hasChildren = false;  // the open element has child elements (its close goes on a line of its own)
};

}  // namespace qel::dvavi

#endif  // DVAVI_XML_WRITER_H
