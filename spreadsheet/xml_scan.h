// A small XML reader of our own, bounded and without recursion. It checks that a part of a workbook
// file is well-formed before the spreadsheet library parses it (that library reads past its buffer on
// a part that ends inside a tag), and hands elements to the scans that look for what the library
// drops.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qf {

// Names keep their prefix ("table:table-cell"); values are raw, entity references not decoded.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // An empty element (<a/>) gives a start and an end.
  virtual void StartElement(std::string_view /*name*/, std::span<const XmlAttribute> /*attributes*/) {}
  virtual void EndElement(std::string_view /*name*/) {}
  // Character data between tags, raw (decode it with DecodeXmlText); CDATA sections come decoded.
  virtual void Text(std::string_view /*raw*/) {}
};

// Walks `text` and calls the handler. Returns an empty string for a well-formed document, otherwise
// what is wrong in words ("ends inside an attribute", "closes <row> where <c> is open"), and stops at
// the first fault. Checks: every tag, attribute, comment, CDATA section and reference closes; end tags
// match; one root element; entity references are the five predefined ones or character references to
// a code point up to U+10FFFF; no document type declaration (workbook parts never have one, and it
// could declare entities); nesting at most kMaxXmlDepth. Bytes inside text are not judged: the
// readers check cell texts themselves, so they can name the cell.
std::string ScanXml(std::string_view text, XmlHandler& handler);

// Replaces the predefined entity and character references of a raw text or attribute value. Assumes
// ScanXml accepted the text.
std::string DecodeXmlText(std::string_view raw);

}  // namespace qf
