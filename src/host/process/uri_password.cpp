// The address's authority ends at the first '/', '?' or '#' (RFC 3986, 3.2), or
// where the text around it goes on (a blank, the ": " of a diagnostic); its
// userinfo is what stands before the last '@' in it. A password written with a raw
// '/' in it is not a URI that any printer library reads as one, and is not looked for.

#include "host/process/uri_password.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quendravil::host {
namespace {

constexpr std::array<std::string_view, 3> kSchemes = {"ipps://", "ipp://", "socket://"};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The length of the scheme and "://" that starts `text`, or 0.
std::size_t SchemeAt(std::string_view text) {
  for (const std::string_view scheme : kSchemes) {
    if (StartsWithNoCase(text, scheme)) return scheme.size();
  }
  return 0;
}

bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string WithoutPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // A scheme counts only where a word begins: "xipp://" is no address of ours.
    const bool word_start = at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0;
    const std::size_t scheme = word_start ? SchemeAt(text.substr(at)) : 0;
    if (scheme == 0) {
      out += text[at++];
      continue;
    }
    out.append(text.substr(at, scheme));
    at += scheme;
    std::size_t end = at;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    const std::string_view authority = text.substr(at, end - at);
    const std::size_t userinfo_end = authority.rfind('@');
    const std::size_t colon =
        userinfo_end == std::string_view::npos ? std::string_view::npos : authority.substr(0, userinfo_end).find(':');
    if (colon == std::string_view::npos) {
      out.append(authority);
    } else {
      out.append(authority.substr(0, colon + 1));
      out += "***";
      out.append(authority.substr(userinfo_end));
    }
    at = end;
  }
  return out;
}

}  // namespace quendravil::host
