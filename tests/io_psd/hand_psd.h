// Photoshop files written by hand, field by field, for the records no other program here
// writes: a header, layer records with their channels, mask block and additional blocks,
// global blocks, the file around a layer section, pattern records, square paths and tone blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_vector_mask.h"
#include "io/psd/psd_writer.h"

namespace quoril::hand_psd {

using Bytes = std::vector<std::uint8_t>;

inline void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

inline Bytes header(std::uint32_t w, std::uint32_t h, std::uint16_t channels, std::uint16_t depth, std::uint16_t mode,
             std::uint16_t version = 1) {
  Bytes out;
  put_text(out, "8BPS");
  put16(out, version);
  out.insert(out.end(), 6, 0);
  put16(out, channels);
  put32(out, h);
  put32(out, w);
  put16(out, depth);
  put16(out, mode);
  return out;
}

// A raw channel: the compression word and the samples.
inline Bytes raw_channel(const Bytes& samples) {
  Bytes out{0, 0};
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

struct HandLayer {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::pair<std::int16_t, Bytes>> channels;  // id, encoded data
  std::string key = "norm";
  std::uint8_t opacity = 255, flags = 0, clipping = 0;
  std::string name;
  Bytes mask;    // the mask block, without its length
  Bytes blocks;  // additional information
  Bytes blend_ranges;  // the Blend If ranges, without their length
};

inline void put64(Bytes& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v >> 32));
  put32(out, static_cast<std::uint32_t>(v));
}

// `psb`: the large form, whose channel lengths are 8 bytes.
inline Bytes layer_info(const std::vector<HandLayer>& layers, bool psb = false) {
  Bytes info;
  put16(info, static_cast<std::uint32_t>(layers.size()));
  for (const HandLayer& l : layers) {
    for (std::int32_t v : {l.top, l.left, l.bottom, l.right}) put32(info, static_cast<std::uint32_t>(v));
    put16(info, static_cast<std::uint32_t>(l.channels.size()));
    for (const auto& [id, data] : l.channels) {
      put16(info, static_cast<std::uint16_t>(id));
      if (psb)
        put64(info, data.size());
      else
        put32(info, static_cast<std::uint32_t>(data.size()));
    }
    put_text(info, "8BIM");
    put_text(info, l.key);
    info.insert(info.end(), {l.opacity, l.clipping, l.flags, 0});
    Bytes extra;
    put32(extra, static_cast<std::uint32_t>(l.mask.size()));
    extra.insert(extra.end(), l.mask.begin(), l.mask.end());
    put32(extra, static_cast<std::uint32_t>(l.blend_ranges.size()));
    extra.insert(extra.end(), l.blend_ranges.begin(), l.blend_ranges.end());
    write_padded_pascal_name(extra, l.name);
    extra.insert(extra.end(), l.blocks.begin(), l.blocks.end());
    put32(info, static_cast<std::uint32_t>(extra.size()));
    info.insert(info.end(), extra.begin(), extra.end());
  }
  for (const HandLayer& l : layers)
    for (const auto& c : l.channels) info.insert(info.end(), c.second.begin(), c.second.end());
  return info;
}

inline Bytes section_block(std::string_view key, const Bytes& payload) {
  Bytes out;
  put_text(out, "8BIM");
  put_text(out, key);
  put32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A block whose length is 8 bytes, as the large form writes its long keys ("FMsk", "cinf"...).
inline Bytes long_section_block(std::string_view key, const Bytes& payload) {
  Bytes out;
  put_text(out, "8BIM");
  put_text(out, key);
  put64(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The current Brightness/Contrast's settings (a "CgEd" payload) with Use Legacy off, padded to
// an even length.
inline Bytes brightness_contrast_settings(std::int32_t brightness, std::int32_t contrast) {
  Bytes settings = begin_descriptor_block(7);
  write_descriptor_long(settings, "Vrsn", 1);
  write_descriptor_long(settings, "Brgh", brightness);
  write_descriptor_long(settings, "Cntr", contrast);
  write_descriptor_long(settings, "means", 127);
  write_descriptor_bool(settings, "Lab ", false);
  write_descriptor_bool(settings, "useLegacy", false);
  write_descriptor_bool(settings, "Auto", false);
  if (settings.size() % 2) settings.push_back(0);
  return settings;
}

// A group's section divider: its type (1 open, 2 closed, 3 the end marker) and blend key.
inline Bytes divider(std::uint32_t type, std::string_view key = {}) {
  Bytes payload;
  put32(payload, type);
  if (!key.empty()) {
    put_text(payload, "8BIM");
    put_text(payload, key);
  }
  return section_block("lsct", payload);
}


// The version information resource: version 1, a real merged picture, the writer's name of
// `chars` characters (fewer kept when the name is shorter).
inline Bytes version_info(std::string_view writer, std::uint32_t chars) {
  Bytes data{0, 0, 0, 1, 1};
  put32(data, chars);
  for (const char c : writer) data.insert(data.end(), {0, std::uint8_t(c)});
  Bytes out;
  put_text(out, "8BIM");
  put16(out, 1057);
  out.insert(out.end(), {0, 0});
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0);
  return out;
}

// A whole file around a layer section and a merged image.
// `psb`: the large form, whose section length is 8 bytes (the header says which form it is).
inline Bytes file_of(Bytes head, const Bytes& section, const Bytes& merged, const Bytes& resources = {},
                     bool psb = false) {
  put32(head, 0);
  put32(head, static_cast<std::uint32_t>(resources.size()));
  head.insert(head.end(), resources.begin(), resources.end());
  if (psb)
    put64(head, section.size());
  else
    put32(head, static_cast<std::uint32_t>(section.size()));
  head.insert(head.end(), section.begin(), section.end());
  head.insert(head.end(), merged.begin(), merged.end());
  return head;
}

inline Bytes section_of(const Bytes& info, bool psb = false) {
  Bytes out;
  if (psb)
    put64(out, info.size());
  else
    put32(out, static_cast<std::uint32_t>(info.size()));
  out.insert(out.end(), info.begin(), info.end());
  put32(out, 0);
  return out;
}

// One record (with its length), RGB planes of one value each, raw; `alpha` adds a slot.
inline Bytes pattern_record(std::string_view id, std::uint16_t w, std::uint16_t h, std::uint32_t mode = 3,
                     std::optional<std::uint8_t> alpha = std::nullopt) {
  Bytes r;
  put32(r, 1);
  put32(r, mode);
  put16(r, h);
  put16(r, w);
  put32(r, 2);
  put16(r, 'P');
  put16(r, 0);
  r.push_back(static_cast<std::uint8_t>(id.size()));
  r.insert(r.end(), id.begin(), id.end());
  put32(r, 3);
  put32(r, 0);
  for (std::uint32_t v : {0u, 0u, std::uint32_t{h}, std::uint32_t{w}}) put32(r, v);
  put32(r, 3);
  const auto slot = [&](std::uint8_t value) {
    put32(r, 1);
    put32(r, 23 + std::uint32_t{w} * h);
    put32(r, 8);
    for (std::uint32_t v : {0u, 0u, std::uint32_t{h}, std::uint32_t{w}}) put32(r, v);
    put16(r, 8);
    r.push_back(0);
    r.insert(r.end(), std::size_t{w} * h, value);
  };
  slot(10);
  slot(20);
  slot(30);
  put32(r, 0);  // the first extra slot is empty
  if (alpha)
    slot(*alpha);
  else
    put32(r, 0);
  Bytes out;
  put32(out, static_cast<std::uint32_t>(r.size()));
  out.insert(out.end(), r.begin(), r.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

// A closed square path of straight corners, one union subpath.
inline PsdVectorMask square_path(float x0, float y0, float x1, float y1) {
  PsdVectorMask mask;
  PsdPathSubpath sub;
  sub.closed = true;
  for (const auto& [x, y] : std::array<std::pair<float, float>, 4>{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}) {
    PsdPathAnchor a;
    a.pos = a.in_handle = a.out_handle = {x, y};
    sub.anchors.push_back(a);
  }
  mask.subpaths.push_back(sub);
  mask.component_ops = {1};
  mask.record_words = {1};
  mask.subpath_ids = {0};
  return mask;
}

// A Levels block: the version, then records of input black, white, output black, white and
// gamma (hundredths).
inline Bytes levels_block(const std::vector<std::array<std::uint16_t, 5>>& records) {
  Bytes payload;
  put16(payload, 2);
  for (const auto& r : records)
    for (std::uint16_t v : r) put16(payload, v);
  return section_block("levl", payload);
}

// A Curves block of point lists by channel bit.
inline Bytes curves_block(const std::vector<std::pair<unsigned, std::vector<std::pair<std::uint16_t, std::uint16_t>>>>& curves) {
  Bytes payload{0, 0, 1};
  std::uint32_t mask = 0;
  for (const auto& [bit, points] : curves) mask |= 1u << bit;
  put32(payload, mask);
  for (const auto& [bit, points] : curves) {
    put16(payload, static_cast<std::uint16_t>(points.size()));
    for (const auto& [in, out] : points) {
      put16(payload, out);
      put16(payload, in);
    }
  }
  return section_block("curv", payload);
}

// A Gradient Map block of the later layout (version 3): the interpolation method's key, no
// name, colour stops of (location 0..4096, 16-bit RGB) with one midpoint in percent, two
// opaque transparency stops, then the expansion count and a smoothness of 0.
inline Bytes gradient_map_v3_block(std::string_view method,
                                   const std::vector<std::pair<std::uint32_t, std::array<std::uint16_t, 3>>>& stops,
                                   std::uint32_t midpoint = 50) {
  Bytes p;
  put16(p, 3);
  p.insert(p.end(), {0, 0});
  put_text(p, method);
  put32(p, 0);
  put16(p, static_cast<std::uint16_t>(stops.size()));
  for (const auto& [at, rgb] : stops) {
    put32(p, at);
    // As Photoshop writes it: a moved midpoint sits on the stop that ends its segment.
    put32(p, at == stops.front().first ? 50 : midpoint);
    put16(p, 0);
    for (const std::uint16_t v : rgb) put16(p, v);
    put16(p, 0);
    put16(p, 0);
  }
  put16(p, 2);
  for (const std::uint32_t at : {0u, 4096u}) {
    put32(p, at);
    put32(p, 50);
    put16(p, 255);
  }
  put16(p, 2);
  put16(p, 0);
  return section_block("grdm", p);
}

}  // namespace quoril::hand_psd
