/*
 * Checks that XML text is well-formed in one bounded pass, without recursion, and decodes
 * references in raw text. Scanner moves a single index through the input: at each '<' it reads
 * markup, elsewhere character data, and it keeps the names of open elements on a stack of views
 * into the input. It calls the handler for each start, end and text run as it goes, and stops with
 * a message at the first fault. ReadReference validates one "&...;" reference for both the scanner
 * and DecodeXmlText. Names, values and texts given to the handler are views into the input, and
 * the attribute span is reused for every tag, so it is valid only during the call.
 */
#include "spreadsheet/xml_scan.h"

#include <algorithm>
#include <array>
#include <vector>

#include "spreadsheet/read_limits.h"
#include "stream/text_encoding.h"

namespace qf {
namespace {

// The four characters XML counts as white space.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Lenient on purpose: any byte that cannot end a name counts as part of it.
constexpr auto kNameChars = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  // The explicit length 13 keeps the trailing NUL in the list. Every other byte, non-ASCII bytes
  // included, counts as a name character.
  for (unsigned char c : std::string_view(" \t\n\r<>/=\"'&;\0", 13)) table[c] = false;
  return table;
}();

bool IsNameChar(char c) {
  return kNameChars[static_cast<unsigned char>(c)];
}

struct Reference {
  bool ok = false;
  size_t end = 0;          // just past the ';'
  std::uint32_t code = 0;  // the character it stands for
};

// The reference that starts with the '&' at `at`.
Reference ReadReference(std::string_view s, size_t at) {
  // A ';' more than 12 bytes after the '&' is not looked for, so a bad reference costs at most a
  // short search.
  constexpr size_t kLongest = 12;  // "&#x0010FFFF;" and the named ones fit
  const size_t semicolon = s.find(';', at);
  Reference r;
  // r.end stays 0 only here, when no ';' lies within reach; StartTag uses this to tell an unclosed
  // value from a bad reference.
  if (semicolon == std::string_view::npos || semicolon - at > kLongest) return r;
  const std::string_view body = s.substr(at + 1, semicolon - at - 1);
  r.end = semicolon + 1;
  if (body.size() >= 2 && body[0] == '#') {
    // Only a lowercase 'x' marks hex; "&#X41;" fails, because 'X' is then read as a decimal digit.
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return r;
    std::uint32_t code = 0;
    for (char c : digits) {
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return r;
      }
      code = code * (hex ? 16u : 10u) + d;
      // Checked at every digit, so a long run of digits stops as soon as the code passes U+10FFFF
      // and cannot overflow.
      if (code > 0x10FFFF) return r;
    }
    // Surrogate code points are refused.
    if (code >= 0xD800 && code <= 0xDFFF) return r;
    r.code = code;
    r.ok = true;
    return r;
  }
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, c] : kNamed) {
    // Named references match exactly and case-sensitively: "&AMP;" is refused.
    if (body == name) {
      r.code = static_cast<unsigned char>(c);
      r.ok = true;
    }
  }
  return r;
}

class Scanner {
 public:
  Scanner(std::string_view s, XmlHandler& handler) : s_(s), handler_(handler) {}

  // Each step moves i_ forward or returns an error. After the walk, an element still open or a
  // text without any element is a fault.
  std::string Run() {
    while (i_ < s_.size()) {
      if (s_[i_] == '<') {
        if (std::string error = Markup(); !error.empty()) return error;
      } else {
        if (std::string error = CharacterData(); !error.empty()) return error;
      }
    }
    if (!open_.empty()) return "ends inside the element <" + std::string(open_.back()) + ">";
    if (!sawRoot_) return "holds no element";
    return {};
  }

 private:
  std::string CharacterData() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] != '<') {
      if (!open_.empty()) {
        // Inside the root only references need a look; skip to the next one or to the next tag.
        const size_t next = s_.find_first_of("<&", i_);
        i_ = next == std::string_view::npos ? s_.size() : next;
        if (i_ == s_.size() || s_[i_] == '<') break;
      }
      if (s_[i_] == '&') {
        const Reference r = ReadReference(s_, i_);
        if (!r.ok) return Bad("a reference that is not one of XML's own");
        i_ = r.end;
      } else if (open_.empty() && i_ == 0 && s_.starts_with("\xEF\xBB\xBF")) {
        i_ += 3;
      } else {
        if (open_.empty() && !IsBlank(s_[i_])) return Bad("text outside the root element");
        ++i_;
      }
    }
    // Text is reported only inside the root, as the raw span with its references undecoded.
    if (!open_.empty()) handler_.Text(s_.substr(start, i_ - start));
    return {};
  }

  std::string Markup() {
    const std::string_view rest = s_.substr(i_);
    // The order of these tests matters: "<![CDATA[" must be tried before "<!", which would
    // otherwise take it for a document type declaration.
    if (rest.starts_with("<?")) return Skip("?>", "a processing instruction");
    if (rest.starts_with("<!--")) return Skip("-->", "a comment");
    if (rest.starts_with("<![CDATA[")) {
      if (open_.empty()) return Bad("a CDATA section outside the root element");
      // 9 is the length of "<![CDATA["; after Skip, i_ - 3 is where "]]>" starts, so only the
      // section's contents reach the handler.
      const size_t start = i_ + 9;
      if (std::string error = Skip("]]>", "a CDATA section"); !error.empty()) return error;
      handler_.Text(s_.substr(start, i_ - 3 - start));
      return {};
    }
    if (rest.starts_with("<!")) return "has a document type declaration";
    if (rest.starts_with("</")) return EndTag();
    return StartTag();
  }

  std::string Skip(std::string_view end, const char* what) {
    // The search starts two bytes in, past the "<?" or "<!" that opened the construct.
    const size_t at = s_.find(end, i_ + 2);
    if (at == std::string_view::npos) return std::string("ends inside ") + what;
    i_ = at + end.size();
    return {};
  }

  std::string_view Name() {
    const size_t start = i_;
    while (i_ < s_.size() && IsNameChar(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  void SkipBlanks() {
    while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
  }

  // attributes_ is cleared and reused for every tag.
  std::string StartTag() {
    ++i_;
    const std::string_view name = Name();
    if (i_ >= s_.size()) return "ends inside a tag";
    if (name.empty()) return Bad("a '<' that starts no tag");
    if (open_.empty() && sawRoot_) return Bad("a second root element");
    attributes_.clear();
    for (;;) {
      // Records whether blanks came before the next item, so that <a x="1"y="2"> is refused for
      // its unseparated attributes.
      const bool blank = i_ < s_.size() && IsBlank(s_[i_]);
      SkipBlanks();
      if (i_ >= s_.size()) return "ends inside a tag";
      const char c = s_[i_];
      if (c == '>' || c == '/') {
        if (c == '/' && (i_ + 1 >= s_.size() || s_[i_ + 1] != '>')) {
          return i_ + 1 >= s_.size() ? "ends inside a tag" : Bad("a '/' inside a tag");
        }
        i_ += c == '/' ? 2 : 1;
        // The depth is checked before the element is entered, so nothing deeper than kMaxXmlDepth
        // reaches the handler.
        if (open_.size() >= kMaxXmlDepth) return Bad("elements nested more than 256 deep");
        sawRoot_ = true;
        handler_.StartElement(name, attributes_);
        // A self-closing tag gets its end at once and is never pushed.
        if (c == '/') {
          handler_.EndElement(name);
        } else {
          open_.push_back(name);
        }
        return {};
      }
      if (!blank) return Bad("a tag whose attributes are not separated");
      const std::string_view attribute = Name();
      if (attribute.empty()) return Bad("a tag with a stray character");
      SkipBlanks();
      if (i_ >= s_.size()) return "ends inside an attribute";
      if (s_[i_] != '=') return Bad("an attribute without a value");
      ++i_;
      SkipBlanks();
      if (i_ >= s_.size()) return "ends inside an attribute";
      const char quote = s_[i_];
      if (quote != '"' && quote != '\'') return Bad("an attribute value without quotes");
      const size_t start = ++i_;
      // The NUL terminates the array for the C-string overload of find_first_of.
      const char stops[] = {quote, '<', '&', '\0'};
      while (i_ < s_.size() && s_[i_] != quote) {
        i_ = std::min(s_.find_first_of(stops, i_), s_.size());
        if (i_ == s_.size() || s_[i_] == quote) break;
        if (s_[i_] == '<') return Bad("a '<' inside an attribute value");
        if (s_[i_] == '&') {
          const Reference r = ReadReference(s_, i_);
          // With no ';' in reach and no closing quote anywhere after, the text simply ends inside
          // the value; otherwise the reference itself is at fault.
          if (!r.ok)
            return r.end == 0 && s_.find(quote, i_) == std::string_view::npos
                       ? "ends inside an attribute"
                       : Bad("a reference that is not one of XML's own");
          i_ = r.end;
        } else {
          ++i_;
        }
      }
      if (i_ >= s_.size()) return "ends inside an attribute";
      // The value is the raw text between the quotes.
      attributes_.push_back({attribute, s_.substr(start, i_ - start)});
      ++i_;
    }
  }

  std::string EndTag() {
    i_ += 2;
    const std::string_view name = Name();
    // Blanks are allowed between the name and '>'.
    SkipBlanks();
    if (i_ >= s_.size()) return "ends inside a tag";
    if (s_[i_] != '>') return Bad("an end tag with a stray character");
    ++i_;
    if (open_.empty()) return Bad("an end tag </" + std::string(name) + "> with no element open");
    // Names compare exactly, prefix included, so </x:row> does not close <row>.
    if (open_.back() != name) {
      return Bad("</" + std::string(name) + "> where <" + std::string(open_.back()) + "> is open");
    }
    open_.pop_back();
    handler_.EndElement(name);
    return {};
  }

  // Appends the byte offset i_ at the time of the fault.
  std::string Bad(const std::string& what) const { return "has " + what + " at byte " + std::to_string(i_); }

  std::string_view s_;
  XmlHandler& handler_;
  size_t i_ = 0;
  bool sawRoot_ = false;
  std::vector<std::string_view> open_;
  std::vector<XmlAttribute> attributes_;
};

}  // namespace

std::string ScanXml(std::string_view text, XmlHandler& handler) {
  return Scanner(text, handler).Run();
}

// Each valid reference is replaced by its code point through AppendUtf8: "a&lt;b" gives "a<b". An
// '&' that starts no valid reference is copied unchanged.
std::string DecodeXmlText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      const Reference r = ReadReference(raw, i);
      if (r.ok) {
        AppendUtf8(out, r.code);
        i = r.end;
        continue;
      }
    }
    out += raw[i++];
  }
  return out;
}

}  // namespace qf
