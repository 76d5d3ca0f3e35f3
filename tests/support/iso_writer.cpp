/*
 * Keeps a tree of nodes in memory and turns it into a disc image in two passes. The first pass
 * gives every directory and file its start sector and size; the second writes the descriptors,
 * directory records and file data at those places. Records hold the sectors of other nodes, so
 * nothing can be written before the whole layout is known. The tree can be extended and imaged
 * again, since each call works the layout out afresh.
 */
#include "tests/support/iso_writer.h"

#include <cstring>
#include <fstream>
#include <vector>

struct IsoWriter::Node {
  // New nodes start as directories, so path components created on the way need no further setup;
  // add_file turns the last one into a file.
  bool is_dir = true;
  bool zero_size = false;
  std::string data;
  std::map<std::string, std::unique_ptr<Node>> children;  // sorted, as the format wants
  // The start sector and byte size are filled in by image() and mean nothing before it.
  uint32_t lsn = 0;
  uint32_t size = 0;
};

namespace {
constexpr uint32_t SECTOR = 2048;

// Stores v little-endian and then big-endian in 8 bytes: 0x800 becomes 00 08 00 00 00 00 08 00.
void put_both32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// The 33 fixed bytes plus the name, padded to an even length: a 1-byte name gives 34, a 14-byte
// name 47 and so 48.
uint32_t record_length(size_t name_len) {
  uint32_t n = 33 + static_cast<uint32_t>(name_len);
  return n + (n & 1);
}

// Writes one directory record at p.
void put_record(uint8_t* p, const std::string& name, uint32_t lsn, uint32_t size, bool dir) {
  const uint32_t len = record_length(name.size());
  std::memset(p, 0, len);
  // The length has to fit this one byte, which limits names to 221 bytes (33 + 221 = 254).
  p[0] = static_cast<uint8_t>(len);
  put_both32(p + 2, lsn);
  put_both32(p + 10, size);
  p[18] = 100;  // 2000-01-01
  p[19] = 1;
  p[20] = 1;
  p[25] = dir ? 2 : 0;
  p[28] = 1;  // volume sequence number, both byte orders
  p[31] = 1;
  p[32] = static_cast<uint8_t>(name.size());
  std::memcpy(p + 33, name.data(), name.size());
}
}  // namespace

IsoWriter::IsoWriter() : root_(std::make_unique<Node>()) {}
IsoWriter::~IsoWriter() = default;

// Walks the path from the root and creates what is missing. Empty components are skipped, so
// "/A//B" is the same as "A/B" and an empty path gives the root.
IsoWriter::Node* IsoWriter::dir_of(const std::string& path) {
  Node* n = root_.get();
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty()) {
      auto& child = n->children[part];
      if (!child) child = std::make_unique<Node>();
      n = child.get();
    }
    start = end + 1;
  }
  return n;
}

void IsoWriter::add_file(const std::string& path, const std::string& data) {
  Node* n = dir_of(path);
  n->is_dir = false;
  n->data = data;
}

void IsoWriter::add_dir(const std::string& path, bool zero_size) {
  // Only the size in directory records changes; the directory still gets its sectors and its
  // contents are still written there.
  dir_of(path)->zero_size = zero_size;
}

std::string IsoWriter::image() const {
  // Lay out: descriptors at 16 and 17, then every directory, then every file's data.
  std::vector<Node*> dirs, files;
  // Depth first with an explicit stack. Children are pushed in reverse, so directories come off in
  // name order, each after its parent.
  std::vector<Node*> stack{root_.get()};
  while (!stack.empty()) {
    Node* d = stack.back();
    stack.pop_back();
    dirs.push_back(d);
    for (auto it = d->children.rbegin(); it != d->children.rend(); ++it)
      (it->second->is_dir ? stack : files).push_back(it->second.get());
  }
  uint32_t next = 18;
  // Sizes each directory by placing its records as the write pass below does; the two must agree,
  // or records would spill into the next extent. The start position of 68 covers the two 34-byte
  // entries for the directory itself and its parent.
  for (Node* d : dirs) {
    // Records never cross a sector end.
    uint32_t sectors = 1, pos = 2 * record_length(1);
    for (auto& [name, c] : d->children) {
      const uint32_t len = record_length(name.size());
      if (pos + len > SECTOR) {
        ++sectors;
        pos = 0;
      }
      pos += len;
    }
    d->lsn = next;
    d->size = sectors * SECTOR;
    next += sectors;
  }
  for (Node* f : files) {
    f->lsn = next;
    f->size = static_cast<uint32_t>(f->data.size());
    // Rounds up to whole sectors: 2049 bytes take two. An empty file takes none and shares its
    // start sector with whatever follows.
    next += (f->size + SECTOR - 1) / SECTOR;
  }
  std::string img(size_t(next) * SECTOR, '\0');
  auto at = [&](uint32_t lsn) { return reinterpret_cast<uint8_t*>(&img[size_t(lsn) * SECTOR]); };

  uint8_t* pvd = at(16);
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd + 8, ' ', 64);
  std::memcpy(pvd + 40, "SYNTHETIC", 9);
  put_both32(pvd + 80, next);
  pvd[120] = 1;  // volume set size and sequence number, both byte orders
  pvd[123] = 1;
  pvd[124] = 1;
  pvd[127] = 1;
  pvd[128] = 0;  // logical block size 2048, both byte orders
  pvd[129] = 8;
  pvd[130] = 8;
  put_record(pvd + 156, std::string(1, '\0'), root_->lsn, root_->size, true);
  pvd[881] = 1;
  uint8_t* term = at(17);
  term[0] = 255;
  std::memcpy(term + 1, "CD001", 5);
  term[6] = 1;

  // The root is its own parent, which its second record needs.
  std::map<const Node*, const Node*> parent{{root_.get(), root_.get()}};
  for (Node* d : dirs)
    for (auto& [name, c] : d->children) parent[c.get()] = d;
  for (Node* d : dirs) {
    uint32_t sector = d->lsn, pos = 0;
    auto put = [&](const std::string& name, const Node* n, bool dir) {
      const uint32_t len = record_length(name.size());
      if (pos + len > SECTOR) {
        ++sector;
        pos = 0;
      }
      // Applies to each record of such a directory: the one in its parent, its own first entry and
      // the parent entry in its subdirectories.
      const uint32_t size = n->zero_size ? 0 : n->size;
      put_record(at(sector) + pos, name, n->lsn, size, dir);
      pos += len;
    };
    // The one-byte names 0 and 1 stand for the directory itself and its parent, and must come
    // first.
    put(std::string(1, '\0'), d, true);
    put(std::string(1, '\1'), parent[d], true);
    for (auto& [name, c] : d->children) put(name, c.get(), c->is_dir);
  }
  for (Node* f : files) std::memcpy(at(f->lsn), f->data.data(), f->data.size());
  return img;
}

bool IsoWriter::write(const std::string& host_path) const {
  const std::string img = image();
  std::ofstream f(host_path, std::ios::binary);
  f.write(img.data(), static_cast<std::streamsize>(img.size()));
  return static_cast<bool>(f);
}
