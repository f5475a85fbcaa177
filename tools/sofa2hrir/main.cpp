// sofa2hrir input.sofa output.hrir: see README.md.
#include <mysofa.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/sofa2hrir/hull.hpp"

namespace {

// Writes the lowest byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00 00.
void put_u32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_f32(std::vector<unsigned char>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(out, bits);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "sofa2hrir: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: sofa2hrir input.sofa output.hrir");
  int err = 0;
  MYSOFA_HRTF* hrtf = mysofa_load(argv[1], &err);
  if (!hrtf) return fail("cannot read " + std::string(argv[1]) + " (error " + std::to_string(err) + ")");
  // Two receivers are the two ears, and three coordinates make a position. Fewer than four
  // measurements could not span a volume for the hull.
  if (mysofa_check(hrtf) != MYSOFA_OK || hrtf->R != 2 || hrtf->C != 3 || hrtf->N == 0 || hrtf->M < 4 ||
      hrtf->DataSamplingRate.elements < 1) {
    mysofa_free(hrtf);
    return fail("unsupported SOFA layout");
  }
  // Must come before the positions are read, since a file may store them as angles and a distance.
  mysofa_tocartesian(hrtf);
  const unsigned m = hrtf->M, n = hrtf->N;
  const uint32_t rate = static_cast<uint32_t>(std::lround(hrtf->DataSamplingRate.values[0]));
  const bool has_delays = hrtf->DataDelay.elements == m * 2;

  std::vector<sofa2hrir::Point> directions(m);
  for (unsigned i = 0; i < m; ++i) {
    const float* s = hrtf->SourcePosition.values + 3 * i;
    // SOFA: x ahead, y left, z up. Ours: x right, y up, z ahead.
    sofa2hrir::Point d{-s[1], s[2], s[0]};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Only the direction is kept: a source 2 to the left, (0, 2, 0) in SOFA, becomes (-1, 0, 0).
    // Unit length also suits the hull's fixed tolerance.
    if (len > 0) d = {d.x / len, d.y / len, d.z / len};
    directions[i] = d;
  }
  const auto triangles = sofa2hrir::convex_hull(directions);
  // Every edge once in each direction: a closed surface, so every direction meets a triangle.
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (const auto& t : triangles)
    for (int k = 0; k < 3; ++k) edges[{t[k], t[(k + 1) % 3]}]++;
  // With no triangles the loop below would have no edge to reject, so the empty case is settled
  // here.
  bool closed = !triangles.empty();
  for (const auto& [edge, count] : edges) closed = closed && count == 1 && edges.count({edge.second, edge.first});
  if (!closed) {
    mysofa_free(hrtf);
    return fail("the measurement directions span no volume");
  }

  // The layout is the tag, rate, samples per response, direction count and index count, then the
  // indices, then for each direction its three coordinates and both ears' responses. A reader
  // depends on this order.
  std::vector<unsigned char> out{'H', 'R', 'I', 'R'};
  put_u32(out, rate);
  put_u32(out, n);
  put_u32(out, m);
  put_u32(out, static_cast<uint32_t>(triangles.size() * 3));
  for (const auto& t : triangles)
    for (uint32_t v : t) put_u32(out, v);
  for (unsigned i = 0; i < m; ++i) {
    put_f32(out, static_cast<float>(directions[i].x));
    put_f32(out, static_cast<float>(directions[i].y));
    put_f32(out, static_cast<float>(directions[i].z));
    for (unsigned ear = 0; ear < 2; ++ear) {
      // Responses are stored by measurement, then ear: with n = 256, measurement 3's second ear
      // starts at (3 * 2 + 1) * 256 = 1792.
      const float* ir = hrtf->DataIR.values + (static_cast<size_t>(i) * 2 + ear) * n;
      // A stored delay goes in front of the response (as whole samples), within its length.
      const unsigned delay = has_delays ? static_cast<unsigned>(std::lround(hrtf->DataDelay.values[i * 2 + ear])) : 0;
      // A delay of 3 writes three zeros and drops the last three samples, so each response still
      // has n values.
      for (unsigned k = 0; k < n; ++k) put_f32(out, k >= delay ? ir[k - delay] : 0.0f);
    }
  }
  mysofa_free(hrtf);

  // Written beside the target and renamed once complete, so a failed write leaves an earlier
  // output whole.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return fail("cannot write " + tmp);
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The close comes first so that it happens even after a short write, and because buffered data
  // may fail only then.
  if (std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::remove(tmp.c_str());
    return fail("cannot write " + std::string(argv[2]));
  }
  std::printf("sofa2hrir: %u directions, %zu triangles, %u samples at %u Hz\n", m, triangles.size(), n, rate);
  return 0;
}
