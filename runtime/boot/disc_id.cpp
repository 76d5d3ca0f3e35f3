// Ini file, disc image path and the identity check of the disc.
#include "runtime/boot/disc_id.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/disc/disc.h"
#include "runtime/disc/sha1.h"
#include "runtime/plat/fs.h"

namespace {

constexpr size_t BOOT_MESSAGE_MAX = 400;

// Trims C-locale white space at both ends of s in place; returns the new start.
char* trim(char* s) {
  while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
  size_t n = std::strlen(s);
  while (n && std::isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = 0;
  return s;
}

void say(char* message, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(char* message, size_t size, const char* format, ...) {
  if (!message || size == 0) return;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, size, format, ap);
  va_end(ap);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The BOOT2 value of SYSTEM.CNF into value (127 characters at most); false when there is none.
bool boot_line(const uint8_t* text, uint32_t size, char value[128]) {
  // Lines run over the file's whole length: a stray NUL byte hides nothing after it.
  const char* p = reinterpret_cast<const char*>(text);
  const char* end = p + size;
  while (p < end) {
    const char* line = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    const char* line_end = p;
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    while (line < line_end && is_blank(*line)) ++line;
    if (line_end - line < 6 || std::memcmp(line, "BOOT2", 5) != 0) continue;
    const char* q = line + 5;
    while (q < line_end && is_blank(*q)) ++q;
    if (q == line_end || *q != '=') continue;
    ++q;
    while (q < line_end && is_blank(*q)) ++q;
    const char* v_end = line_end;
    while (v_end > q && is_blank(v_end[-1])) --v_end;
    size_t n = static_cast<size_t>(v_end - q);
    if (n > 127) n = 127;
    std::memcpy(value, q, n);
    value[n] = 0;
    return true;
  }
  return false;
}

void digest_of(const uint8_t* bytes, uint32_t size, char hex[41]) {
  Sha1 c;
  uint8_t d[20];
  sha1_init(&c);
  sha1_update(&c, bytes, size);
  sha1_final(&c, d);
  sha1_hex(d, hex);
}

// A release record without the real digests carries something other than 40 hex characters.
bool digest_known(const char* digest) {
  if (!digest || std::strlen(digest) != 40) return false;
  for (const char* p = digest; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  return true;
}

// Where the program looks for a disc image, for every message that asks for another one.
#define DISC_WHERE "YRBO_ISO, disc.path in yrbo.ini or the game/ folder"

// What a disc path the check needs names, and for anything but a file found there why it is not
// usable ("is missing", "is not a regular file", the host's own error); the text lasts until the
// next call.
int file_state(const char* path, uint32_t* size, const char** fault) {
  static char host[160];
  int err = 0;
  const int state = disc_file_state(path, size, &err);
  switch (state) {
    case DISC_FILE_FOUND: *fault = nullptr; break;
    case DISC_FILE_TOO_LARGE: *fault = "is 4 GB or more"; break;
    case DISC_FILE_NOT_REGULAR: *fault = "is not a regular file"; break;
    case DISC_FILE_HOST_ERROR:
      std::snprintf(host, sizeof host, "cannot be opened: %s", std::strerror(err));
      *fault = host;
      break;
    default: *fault = "is missing";
  }
  return state;
}

// A fault worth naming over the plain "cannot be read": the name is there but unusable.
bool named(int state) { return state != DISC_FILE_FOUND && state != DISC_FILE_MISSING; }

const char* unknown_digest_note(const char* digest) {
  return digest_known(digest)
             ? ""
             : " This build carries no SHA-1 digests for that release (placeholders in "
               "its release data).";
}

}  // namespace

char* ini_file_get(const char* path, const char* key, char* out, size_t out_size) {
  if (!path || !key) return nullptr;
  FILE* f = std::fopen(path, "r");
  if (!f) return nullptr;
  char section[32] = "";
  char line[1024];
  bool found = false;
  while (std::fgets(line, sizeof line, f)) {
    char* s = trim(line);
    if (!*s || *s == '#' || *s == ';') continue;
    if (*s == '[') {
      char* close = std::strchr(s, ']');
      if (!close) continue;
      *close = 0;
      std::snprintf(section, sizeof section, "%s", trim(s + 1));
      continue;
    }
    char* eq = std::strchr(s, '=');
    if (!eq) continue;
    *eq = 0;
    const char* k = trim(s);
    const char* v = trim(eq + 1);
    if (!*k) continue;
    char full[96];
    if (!section[0] || std::strchr(k, '.'))
      std::snprintf(full, sizeof full, "%s", k);
    else
      std::snprintf(full, sizeof full, "%s.%s", section, k);
    if (strcasecmp(full, key) == 0) {
      if (out && out_size) std::snprintf(out, out_size, "%s", v);
      found = true;
    }
  }
  std::fclose(f);
  return found ? out : nullptr;
}

char* disc_boot_path(const DiscId* id, const char* value, const char* ini_folder, const char* root,
                     char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  const char* env = std::getenv("YRBO_ISO");
  if (env && *env) {
    std::snprintf(out, out_size, "%s", env);
  } else if (!value || !*value) {
    plat_path_join(out, out_size, root ? root : "", id->default_image);
  } else if (value[0] == '/' || value[0] == '\\' ||
             (std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':')) {
    // Absolute. A drive letter means nothing here; such a path is left as it stands.
    std::snprintf(out, out_size, "%s", value);
    plat_path_slashes(out);
  } else if (ini_folder && *ini_folder) {
    plat_path_join(out, out_size, ini_folder, value);
  } else {
    std::snprintf(out, out_size, "%s", value);
    plat_path_slashes(out);
  }
  return out;
}

int disc_id_check(const DiscId* id, uint8_t** boot_bytes, uint32_t* boot_size, char* message,
                  size_t message_size) {
  if (boot_bytes) *boot_bytes = nullptr;
  if (disc_kind() == 0) {
    say(message, message_size,
        "No disc image is set or it cannot be opened: set your disc image with " DISC_WHERE ".");
    return 2;
  }
  // A disc refused as a whole has nothing to find: say why rather than what is not found.
  if (const char* why = disc_refusal()) {
    say(message, message_size, "The disc image cannot be read (%s): set your disc image with " DISC_WHERE ".",
        why);
    return 2;
  }
  static const char* const kNoCnf =
      "The disc image has no readable SYSTEM.CNF: set your disc image with " DISC_WHERE ".";
  static const char* const kCnf = "\\SYSTEM.CNF;1";
  uint32_t size = 0;
  uint8_t* cnf = disc_load_file(kCnf, &size);
  if (!cnf) {
    const char* fault = nullptr;
    if (named(file_state(kCnf, nullptr, &fault)))
      say(message, message_size,
          "The disc image has no readable SYSTEM.CNF (%s %s): set your disc image with " DISC_WHERE ".", kCnf,
          fault);
    else
      say(message, message_size, "%s", kNoCnf);
    return 2;
  }
  char value[128];
  const bool have_line = boot_line(cnf, size, value);
  std::free(cnf);
  if (!have_line) {
    say(message, message_size, "%s", kNoCnf);
    return 2;
  }

  if (strcasecmp(value, id->boot_path) != 0) {
    const char* name = std::strrchr(value, '\\');
    name = name ? name + 1 : value;
    char shown[64];
    size_t n = std::strcspn(name, ";");
    if (n > 63) n = 63;
    std::memcpy(shown, name, n);
    shown[n] = 0;
    say(message, message_size, "This disc is %s; only %s is supported.", shown, id->release);
    return 3;
  }

  const char* colon = std::strchr(id->boot_path, ':');
  const char* boot_file = colon ? colon + 1 : id->boot_path;
  uint32_t boot_len = 0;
  uint8_t* boot = disc_load_file(boot_file, &boot_len);
  if (!boot) {
    const char* fault = nullptr;
    if (named(file_state(boot_file, nullptr, &fault)))
      say(message, message_size,
          "The disc image's boot file %s cannot be read (it %s): set your disc image with " DISC_WHERE ".",
          boot_file, fault);
    else
      say(message, message_size,
          "The disc image's boot file %s cannot be read: set your disc image with " DISC_WHERE ".", boot_file);
    return 2;
  }
  char hex[41];
  digest_of(boot, boot_len, hex);
  if (std::strcmp(hex, id->boot_digest) != 0) {
    say(message, message_size,
        "Modified or unknown version of the game (%s sha1 %s); only %s is supported.%s", boot_file,
        hex, id->release, unknown_digest_note(id->boot_digest));
    std::free(boot);
    return 4;
  }

  for (int i = 0; i < id->overlay_count; ++i) {
    const DiscIdOverlay& o = id->overlays[i];
    uint32_t n = 0;
    uint8_t* bytes = disc_load_file(o.path, &n);
    if (!bytes) {
      const char* fault = nullptr;
      const int state = file_state(o.path, nullptr, &fault);
      say(message, message_size, "Modified or unknown version of the game (%s %s).", o.path,
          state == DISC_FILE_FOUND ? "is missing" : fault);
      std::free(boot);
      return 4;
    }
    digest_of(bytes, n, hex);
    std::free(bytes);
    if (std::strcmp(hex, o.digest) != 0) {
      say(message, message_size, "Modified or unknown version of the game (%s sha1 %s).%s", o.path,
          hex, unknown_digest_note(o.digest));
      std::free(boot);
      return 4;
    }
  }

  // Required files are not read here, only looked up: a name that is there but holds nothing the
  // game can read (empty, too large, not a file) leaves the disc as incomplete as a missing one.
  for (int i = 0; i < id->required_count; ++i) {
    uint32_t n = 0;
    const char* fault = nullptr;
    const int state = file_state(id->required[i], &n, &fault);
    if (state != DISC_FILE_FOUND || n == 0) {
      say(message, message_size, "The disc image is incomplete (%s %s): set a full image of %s with " DISC_WHERE ".",
          id->required[i], state == DISC_FILE_FOUND ? "is empty" : fault, id->release);
      std::free(boot);
      return 4;
    }
  }

  if (boot_bytes) {
    *boot_bytes = boot;
    if (boot_size) *boot_size = boot_len;
  } else {
    std::free(boot);
  }
  return 0;
}

int disc_boot_open(const DiscId* id, const char* image_path, uint8_t** boot_bytes,
                   uint32_t* boot_size, char* message, size_t message_size) {
  disc_open(image_path);
  char check[BOOT_MESSAGE_MAX];
  check[0] = 0;
  const int rc = disc_id_check(id, boot_bytes, boot_size, check, sizeof check);
  if (rc != 0) {
    disc_close();
    say(message, message_size, "%s\n  disc image: %s", check, image_path ? image_path : "");
    return rc;
  }
  if (message && message_size) message[0] = 0;
  return 0;
}

void disc_boot_error(const char* text, int dialog) {
  std::fprintf(stderr, "yrbo: %s\n", text ? text : "");
  std::fflush(stderr);
  // No message box service exists on this platform yet; the start-up never asks for one.
  (void)dialog;
}
