/*
 * Builds indented XML in a buffer and passes it to the sink in pieces of about 64 KiB or more,
 * with the rest at Finish. Open leaves its start tag unclosed so that Attribute can add to it; the
 * next Open, Text or Raw ends the tag, while Close turns it into an empty element. The stack of
 * open names supplies both the end tags and the indentation. Text and attribute values pass
 * through EscapeXml, Raw content does not.
 */
#include "writing/XmlWriter.h"

namespace qel::dvavi {
namespace {

constexpr size_t kFlushBytes = 64 * 1024;
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  // C0 and C1 are left out because they could only begin overlong forms, which is why the overlong
  // test below needs no two-byte case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // U+FFFE and U+FFFF are no XML characters either.
  if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

}  // namespace

// Tabs and line feeds become references in attributes only, where a reader would otherwise
// normalise them to spaces.
std::string EscapeXml(const std::string& utf8, bool attribute) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += attribute ? "&quot;" : "\""; ++i; continue;
      case '\t': out += attribute ? "&#9;" : "\t"; ++i; continue;
      case '\n': out += attribute ? "&#10;" : "\n"; ++i; continue;
      case '\r': out += "&#13;"; ++i; continue;  // a reader would drop a bare one
      default: break;
    }
    // XML 1.0 allows no other control characters, not even as references, so they are replaced.
    if (static_cast<unsigned char>(c) < 0x20) {
      out += kReplacement;
      ++i;
      continue;
    }
    const size_t length = Utf8Length(utf8, i);
    if (length == 0) {
      out += kReplacement;
      // Moves on by one byte, so decoding resumes at the next possible lead; a text cut off after
      // E2 82 ends in two replacements.
      ++i;
    } else {
      out.append(utf8, i, length);
      i += length;
    }
  }
  return out;
}

CXmlWriter::CXmlWriter(Sink sink, bool declaration, size_t depth) : m_sink(std::move(sink)), m_depth(depth) {
  if (declaration) m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}

void CXmlWriter::Indent() {
  m_out += '\n';
  // Open indents before pushing its name and Close after popping it, so both tags of an element
  // line up. m_depth shifts a fragment meant to sit inside another document.
  m_out.append(2 * (m_depth + m_open.size()), ' ');
}

void CXmlWriter::EndStartTag() {
  if (m_inStartTag) m_out += '>';
  m_inStartTag = false;
}

void CXmlWriter::FlushIfLarge() {
  if (m_out.size() < kFlushBytes) return;
  m_sink(m_out.data(), m_out.size());
  m_out.clear();
}

CXmlWriter& CXmlWriter::Open(const char* name) {
  EndStartTag();
  Indent();
  m_out += '<';
  m_out += name;
  m_open.emplace_back(name);
  m_inStartTag = true;
  m_hasChildren = false;
  return *this;
}

CXmlWriter& CXmlWriter::Attribute(const char* name, const std::string& value) {
  if (!m_inStartTag) return *this;  // no start tag to put it in
  m_out += ' ';
  m_out += name;
  m_out += "=\"";
  m_out += EscapeXml(value, true);
  m_out += '"';
  return *this;
}

CXmlWriter& CXmlWriter::Attribute(const char* name, int64_t value) { return Attribute(name, std::to_string(value)); }

// Leaves m_hasChildren alone, so that Close puts the end tag right after the text, with no white
// space added to the content.
CXmlWriter& CXmlWriter::Text(const std::string& utf8) {
  if (m_open.empty()) return *this;  // no character data outside the root
  EndStartTag();
  m_out += EscapeXml(utf8, false);
  FlushIfLarge();
  return *this;
}

CXmlWriter& CXmlWriter::Raw(const char* data, size_t size) {
  EndStartTag();
  FlushIfLarge();
  if (size >= kFlushBytes) {
    // What is buffered must reach the sink before the large block, which then goes straight
    // through without being copied.
    m_sink(m_out.data(), m_out.size());
    m_out.clear();
    m_sink(data, size);
  } else {
    m_out.append(data, size);
  }
  m_hasChildren = true;
  FlushIfLarge();
  return *this;
}

CXmlWriter& CXmlWriter::Close() {
  if (m_open.empty()) return *this;
  const std::string name = std::move(m_open.back());
  m_open.pop_back();
  if (m_inStartTag) {
    m_out += "/>";
    m_inStartTag = false;
  } else {
    // One flag serves all levels: Open clears it for the new element, and closing any element sets
    // it for the parent.
    if (m_hasChildren) Indent();
    m_out += "</" + name + '>';
  }
  // The element just closed is a child of the one now open.
  m_hasChildren = true;
  FlushIfLarge();
  return *this;
}

void CXmlWriter::Finish() {
  while (!m_open.empty()) Close();
  // Only a whole document ends in a newline; a fragment at some depth leaves that to the text
  // around it.
  if (m_depth == 0) m_out += '\n';
  if (!m_out.empty()) m_sink(m_out.data(), m_out.size());
  m_out.clear();
}

}  // namespace qel::dvavi
