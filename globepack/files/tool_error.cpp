/*
 * Builds the line a failure prints, with control and direction characters in its subject and
 * reason escaped. The text is split into pieces first, one for each character or escape, and shown
 * then joins them, leaving out the middle of a long one. Because the cut counts pieces, it never
 * falls inside a character or an escape.
 */
#include "tool_error.h"

#include <cstdio>
#include <glib.h>
#include <vector>

// Longer subjects and reasons (in characters) keep their start and end.
static const size_t MAX_SUBJECT_CHARACTERS = 160;
static const size_t MAX_REASON_CHARACTERS = 640;

// Characters a terminal would act on or reorder the line by rather than show.
static bool needsEscape(gunichar c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The text as shown pieces, one a character: the character itself or its escape.
static std::vector<std::string> shownCharacters(const std::string &text) {
  static const char *const NAMED[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  std::vector<std::string> shown;
  const char *at = text.data(), *end = text.data() + text.size();
  while (at < end) {
    gunichar c = g_utf8_get_char_validated(at, end - at);
    char escape[16];
    // GLib returns -1 for invalid bytes and -2 for a character cut off by the end. One byte is
    // escaped and passed over, so decoding resumes at the very next one.
    if (c == gunichar(-1) || c == gunichar(-2) || c == 0) {
      snprintf(escape, sizeof escape, "\\x%02x", unsigned(static_cast<unsigned char>(*at)));
      shown.emplace_back(escape);
      at++;
      continue;
    }
    const char *next = g_utf8_next_char(at);
    if (c >= '\a' && c <= '\r') {
      // The codes 7 to 13 map to indexes 0 to 6: a newline, 10, takes NAMED[3].
      shown.emplace_back(NAMED[c - '\a']);
    } else if (c == '\\') {
      shown.emplace_back("\\\\");
    } else if (needsEscape(c)) {
      snprintf(escape, sizeof escape, c < 0x100 ? "\\x%02x" : "\\u%04x", unsigned(c));
      shown.emplace_back(escape);
    } else {
      shown.emplace_back(at, next);
    }
    at = next;
  }
  return shown;
}

static std::string shown(const std::string &text, size_t most) {
  std::vector<std::string> pieces = shownCharacters(text);
  std::string out;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (pieces.size() > most && i == most / 2) {
      out += "…";
      // With 200 pieces and most 160, pieces 0 to 79 stay, i jumps to 120, and 120 to 199 follow.
      i = pieces.size() - (most - most / 2);
    }
    out += pieces[i];
  }
  return out;
}

std::string shownSubject(const std::string &subject) {
  return subject.empty() ? "\"\"" : shown(subject, MAX_SUBJECT_CHARACTERS);
}

std::string toolErrorLine(const std::string &subject, const std::string &reason) {
  return "globepack: " + shownSubject(subject) + ": " + shown(reason, MAX_REASON_CHARACTERS) + "\n";
}
