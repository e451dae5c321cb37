// The compact form's layout (web_form.h), which globepack writes and the
// page reads: the web build turns these constants into the page's
// form_layout.js (web/write_form_layout.cpp), so each is written here only.
#pragma once

#include <cstdint>

// The name the page looks for beside itself.
const char WEB_FORM_NAME[] = "vantor.web";
const uint8_t WEB_FORM_MAGIC[] = {0x89, 'G', 'V', 'W', 'E', 'B', '\r', '\n'};
// Version 1 had neither the version field nor the parts' checksums: its
// next field, the rebuilt file's size, is never this small, so the two are
// told apart.
const uint32_t WEB_FORM_VERSION = 2;
// Magic, version, rebuilt size, number of parts.
const int WEB_FORM_HEADER_BYTES = 20;
// Kind, channels, 2 bytes 0, stored size, rebuilt size, checksum; the
// checksum (CRC-32) covers the fields before it and the stored bytes.
const int WEB_PART_HEADER_BYTES = 16;
const int WEB_PART_CHECKED_BYTES = 12;
enum WebPartKind : uint8_t { WEB_PART_BYTES = 0, WEB_PART_GZIP = 1, WEB_PART_PICTURE = 2 };
