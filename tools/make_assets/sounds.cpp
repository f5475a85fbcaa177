// The effects (slice, land, crash, trick) and the five district loops.
#include <cmath>

#include "tools/make_assets/sound.hpp"
#include "tools/make_assets/synth.hpp"

namespace make_assets {

namespace {

// Rounds to the nearest frame instead of cutting off, so a product that lands a hair under a whole
// number does not lose a sample: 0.35 s gives 15435 frames.
int64_t frames_of(double seconds) { return static_cast<int64_t>(std::llround(seconds * SAMPLE_RATE)); }

// Beat lengths in whole samples, so every bar and the loop are whole samples too.
constexpr int BEAT_DOWNTOWN = 21168;  // 125 beats a minute
constexpr int BEAT_MIDTOWN = 23625;   // 112
constexpr int BEAT_UPTOWN = 31500;    // 84
constexpr int BEAT_RIVER = 36750;     // 72
constexpr int BEAT_SUBURBS = 26460;   // 100

// A bar is four beats, so eight bars downtown are 32 x 21168 = 677376 frames, or 15.36 s. The
// chord tables below are indexed by bar, so raising a count means extending the matching table
// too.
constexpr int BARS_DOWNTOWN = 8;
constexpr int BARS_MIDTOWN = 8;
constexpr int BARS_UPTOWN = 8;
constexpr int BARS_RIVER = 4;
constexpr int BARS_SUBURBS = 8;

// Each length serves both the effect's buffer and its entry in sound_recipes(), which keeps the
// declared frame count and the samples in step.
const int64_t SLICE_FRAMES = frames_of(0.35);
const int64_t LAND_FRAMES = frames_of(0.25);
const int64_t CRASH_FRAMES = frames_of(1.2);
const int64_t TRICK_FRAMES = frames_of(0.55);

// A struck, bell-like tone (two-operator FM) of `hz` from `t0`, decaying at `decay`.
float ping(float t, float t0, float hz, float index, float decay) {
  // Silence before the strike. Without this a negative u would make the decay grow above 1 and
  // turn the attack negative.
  if (t < t0) return 0.0f;
  const float u = t - t0;
  // The tone fades in over 2 ms, about 88 samples, which softens the onset.
  const float attack = std::min(u / 0.002f, 1.0f);
  // The modulator runs at twice the carrier's pitch and its depth fades at its own rate of 8, so
  // the strike is bright and the tail nears a plain sine. An index of 1.2 is down to about 0.07
  // after 0.35 s.
  return attack * std::exp(-u * decay) * std::sin(TAU * hz * u + index * std::exp(-u * 8.0f) * std::sin(TAU * 2.0f * hz * u));
}

std::vector<float> sfx_slice() {
  std::vector<float> s(SLICE_FRAMES);
  Noise noise(17);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(noise.next(), 8000.0f, 0.7f);
    // Two pings a fifth apart, the upper one entering 60 ms later, over a short burst of the
    // filter's high output. The filter has to run first, since f.high belongs to the current
    // sample.
    s[i] = 0.5f * ping(t, 0.0f, 1318.5f, 1.2f, 16.0f) + 0.6f * ping(t, 0.06f, 1975.5f, 0.9f, 11.0f) +
           0.08f * f.high * std::exp(-t * 20.0f);
  }
  normalise(s, 0.8f);
  return s;
}

std::vector<float> sfx_land() {
  std::vector<float> s(LAND_FRAMES);
  Noise noise(23);
  Svf body, clack;
  float phase = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // The pitch falls from 115 Hz towards 45 Hz, about 71 Hz after 40 ms. The phase is summed
    // sample by sample because multiplying a changing frequency by t would bend the pitch wrongly.
    phase += TAU * (45.0f + 70.0f * std::exp(-t * 25.0f)) / SR;
    // One noise value feeds both filters, so thud and clack are two colourings of the same impact.
    const float n = noise.next();
    body.run(n, 900.0f, 1.0f);
    clack.run(n, 2200.0f, 0.3f);
    // The layers die at different speeds: the clack falls to a third in about 8 ms, the body in 25
    // ms and the sine thump in 56 ms.
    s[i] = std::sin(phase) * std::exp(-t * 18.0f) + 0.7f * body.low * std::exp(-t * 40.0f) +
           0.35f * clack.band * std::exp(-t * 120.0f);
  }
  normalise(s, 0.8f);
  return s;
}

std::vector<float> sfx_crash() {
  std::vector<float> s(CRASH_FRAMES);
  Noise noise(31);
  Svf crunch, scrape;
  constexpr float PARTIALS[] = {523.0f, 1187.0f, 1763.0f, 2489.0f, 3271.0f};
  constexpr float HITS[] = {0.0f, 0.19f, 0.43f};
  constexpr float HIT_GAIN[] = {1.0f, 0.45f, 0.25f};
  for (size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    const float n = noise.next();
    // The cutoff closes from 6000 Hz towards 800 Hz, so the noise starts sharp and ends dull.
    crunch.run(n, 800.0f + 5200.0f * std::exp(-t * 4.0f), 0.8f);
    scrape.run(n, 1500.0f + 300.0f * std::sin(TAU * 7.0f * t), 0.2f);
    float clang = 0.0f;
    for (int h = 0; h < 3; ++h) {
      if (t < HITS[h]) continue;
      const float u = t - HITS[h];
      for (int k = 0; k < 5; ++k) {
        // Later hits ring 3 and 6 percent higher, so 523 Hz becomes about 554 Hz on the third.
        // Higher partials are quieter and die sooner: the fifth has a fifth of the level and
        // decays at 17 against 5 for the first.
        clang += HIT_GAIN[h] * std::sin(TAU * PARTIALS[k] * (1.0f + 0.03f * h) * u) * std::exp(-u * (5.0f + 3.0f * k)) / (k + 1);
      }
    }
    const float boom = std::sin(TAU * 60.0f * t) * std::exp(-t * 6.0f);
    // The tanh holds the sum within -1 and 1 and rounds off the peaks where layers coincide. The
    // scrape swells up to 0.5 s and fades after it, so it follows the first impact.
    s[i] = std::tanh(1.1f * boom + 0.9f * crunch.low * std::exp(-t * 3.5f) + 0.35f * clang +
                     0.25f * scrape.band * std::exp(-std::abs(t - 0.5f) * 6.0f));
  }
  normalise(s, 0.8f);
  return s;
}

std::vector<float> sfx_trick() {
  std::vector<float> s(TRICK_FRAMES);
  Noise noise(41);
  Svf whoosh;
  constexpr float NOTES[] = {1046.5f, 1318.5f, 1568.0f, 2093.0f};
  for (size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    whoosh.run(noise.next(), 400.0f + 2600.0f * std::min(t / 0.3f, 1.0f), 0.5f);
    float tone = 0.0f;
    for (int k = 0; k < 4; ++k) {
      // The four notes enter 70 ms apart and overlap, since each keeps ringing while the next
      // begins.
      const float t0 = 0.07f * k;
      if (t < t0) continue;
      const float u = t - t0;
      const float p = NOTES[k] * u;
      // p counts cycles, and its distance from the nearest whole number runs from 0 to 0.5, which
      // maps to a triangle from 1 down to -1. At p = 0.25 the result is 0.
      const float tri = 1.0f - 4.0f * std::abs(p - std::floor(p + 0.5f));
      // Triangle and square both start at full height, so the 3 ms ramp is what prevents a click
      // at each note's start.
      tone += (0.8f * tri + 0.2f * (p - std::floor(p) < 0.5f ? 1.0f : -1.0f)) * std::exp(-u * 10.0f) *
              std::min(u / 0.003f, 1.0f);
    }
    // The whoosh follows half a sine over 0.45 s. The clamp holds it at the end of that arc, where
    // the sine is practically zero, instead of letting it go negative and swell again.
    s[i] = 0.35f * whoosh.band * std::sin(3.14159265f * std::min(t / 0.45f, 1.0f)) + 0.5f * tone;
  }
  normalise(s, 0.8f);
  return s;
}

using namespace instrument;

// Chord tones, given as semitones above a root (midi note).
struct Chord {
  float root;
  // The root itself may be absent: uptown's {43, {10, 16, 21, 26}} sounds 53, 59, 64 and 69 and
  // leaves the 43 to the bass.
  std::vector<float> tones;
};

std::vector<float> music_downtown() {
  Song song(BEAT_DOWNTOWN, BARS_DOWNTOWN);
  const Chord chords[] = {{57, {0, 3, 7}}, {53, {0, 4, 7}}, {48, {0, 4, 7}}, {55, {0, 4, 7}}};  // Am F C G
  for (int bar = 0; bar < BARS_DOWNTOWN; ++bar) {
    const float b0 = bar * 4.0f;
    // A chord lasts two bars, so the four entries cover exactly eight bars.
    const Chord& c = chords[bar / 2];
    for (int beat = 0; beat < 4; ++beat) song.note(kick, b0 + beat, 0.5f, 36, 0.95f);
    song.note(clap, b0 + 1, 0.5f, 60, 0.7f, 0.05f, 0.2f);
    song.note(clap, b0 + 3, 0.5f, 60, 0.7f, 0.05f, 0.2f);
    // The hat on the off-beat eighth (k % 4 == 2) is held for 0.3 beats against 0.05 for the
    // others, like an open hat among closed ones.
    for (int k = 0; k < 16; ++k) song.note(hat, b0 + k * 0.25f, k % 4 == 2 ? 0.3f : 0.05f, 90, k % 2 ? 0.35f : 0.55f, 0.3f);
    for (int k = 0; k < 8; ++k) {
      // Octave-jumping bass two octaves under the chord: a root of 57 alternates 33 and 45.
      const float root = c.root - 24 + (k % 2 ? 12 : 0);
      song.note(bass, b0 + k * 0.5f, 0.4f, root, 0.85f, 0.0f);
    }
    for (int k = 0; k < 16; ++k) {
      // Three chord tones, then the same three an octave up. For A minor the steps are 0, 3, 7,
      // 12, 15, 19 and then over again; six steps do not divide sixteen, so the accents drift
      // against the beat until the next bar restarts them.
      const float tone = c.tones[k % 3] + 12.0f * ((k / 3) % 2);
      song.note(arp, b0 + k * 0.25f, 0.2f, c.root + 12 + tone, 0.5f, k % 2 ? 0.45f : -0.45f, 0.45f);
    }
    // Pads start only where the chord changes, on even bars, and stop 0.4 beats short of the next
    // change.
    if (bar % 2 == 0) {
      for (float t : c.tones) song.note(pad, b0, 7.6f, c.root + t, 0.8f, (t - 3.5f) / 8.0f, 0.5f);
    }
  }
  // The lead: A minor pentatonic over the eight bars (beat, length, note).
  const float melody[][3] = {{0, 1.5f, 76}, {1.5f, 0.5f, 74}, {2, 2, 72}, {4, 3, 69},  {8, 1, 72},  {9, 1, 74},
                             {10, 2, 76},   {12, 3, 79},      {16, 1.5f, 77}, {17.5f, 0.5f, 76}, {18, 2, 72},
                             {20, 4, 69},   {24, 1, 74},      {25, 1, 76},   {26, 2, 79},  {28, 1, 76},  {29, 3, 74}};
  // Beats here count from the start of the loop, not of a bar. The last note, 29 + 3, ends exactly
  // on beat 32.
  for (const auto& n : melody) song.note(lead, n[0], n[1], n[2], 0.7f, -0.1f, 0.5f);
  return song.render(0.75f, 0.4f, 0.25f, 0.78f);
}

std::vector<float> music_midtown() {
  Song song(BEAT_MIDTOWN, BARS_MIDTOWN);
  const Chord em7{52, {0, 3, 7, 10}}, a7{57, {0, 4, 7, 10}}, cmaj7{48, {0, 4, 7, 11}}, b7{47, {0, 4, 7, 10}};
  // One entry per bar, pointing at the four chords above so that repeated bars share them.
  const Chord* chords[] = {&em7, &a7, &em7, &a7, &em7, &a7, &cmaj7, &b7};
  for (int bar = 0; bar < BARS_MIDTOWN; ++bar) {
    const float b0 = bar * 4.0f;
    const Chord& c = *chords[bar];
    for (float k : {0.0f, 1.5f, 2.0f, 2.75f}) song.note(kick, b0 + k, 0.5f, 36, k == 0.0f ? 1.0f : 0.8f);
    song.note(clap, b0 + 1, 0.5f, 60, 0.75f, 0.0f, 0.25f);
    song.note(clap, b0 + 3, 0.5f, 60, 0.75f, 0.0f, 0.25f);
    for (int k = 0; k < 16; ++k) {
      song.note(hat, b0 + k * 0.25f, k % 4 == 2 ? 0.3f : 0.05f, 90, k % 4 == 0 ? 0.6f : 0.35f, -0.25f);
    }
    // Beat in the bar, length, and semitones above a root two octaves down. Over E minor (52) the
    // line is 28, 40, 28, 35, 38, 40, 28.
    const float line[][3] = {{0, 0.4f, 0}, {0.75f, 0.2f, 12}, {1.5f, 0.3f, 0}, {2, 0.4f, 7}, {2.75f, 0.2f, 10},
                             {3.25f, 0.3f, 12}, {3.5f, 0.4f, 0}};
    for (const auto& n : line) song.note(bass, b0 + n[0], n[1], c.root - 24 + n[2], 0.9f);
    for (float at : {1.5f, 3.5f}) {
      for (float t : c.tones) song.note(stab, b0 + at, 0.25f, c.root + 12 + t, 0.7f, 0.35f, 0.4f);
    }
    // The riff answers in the second half of odd bars. Its notes are absolute midi notes, so it
    // stays the same whatever the bar's chord is.
    if (bar % 2 == 1) {
      const float riff[][2] = {{0, 71}, {0.25f, 74}, {0.5f, 76}, {1.0f, 79}, {1.5f, 76}};
      for (const auto& n : riff) song.note(lead, b0 + 2 + n[0], 0.22f, n[1], 0.6f, -0.35f, 0.55f);
    }
  }
  return song.render(0.75f, 0.35f, 0.3f, 0.78f);
}

std::vector<float> music_uptown() {
  Song song(BEAT_UPTOWN, BARS_UPTOWN);
  // Dm9 G13 Cmaj9 A7b9 Dm9 G13 Em7 A7, voiced for the electric piano.
  const Chord chords[] = {{50, {3, 7, 10, 14}}, {43, {10, 16, 21, 26}}, {48, {4, 7, 11, 14}}, {45, {7, 10, 13, 16}},
                          {50, {3, 7, 10, 14}}, {43, {10, 16, 21, 26}}, {52, {3, 7, 10, 14}}, {45, {4, 7, 10, 13}}};
  // One row a bar, one midi note a beat, played an octave lower than written. The final 37 sits a
  // semitone under the opening 38, which leads the ear back over the loop's seam.
  const float walk[8][4] = {{38, 41, 45, 43}, {43, 47, 50, 49}, {48, 52, 55, 46}, {45, 49, 52, 49},
                            {38, 41, 45, 43}, {43, 47, 50, 51}, {40, 43, 47, 44}, {45, 49, 43, 37}};
  // Off-beats fall at 0.66 of a beat instead of 0.5.
  const float swing = 0.66f;
  for (int bar = 0; bar < BARS_UPTOWN; ++bar) {
    const float b0 = bar * 4.0f;
    const Chord& c = chords[bar];
    song.note(kick, b0, 0.5f, 36, 0.6f);
    song.note(kick, b0 + 2, 0.5f, 36, 0.5f);
    song.note(brush, b0 + 1, 0.5f, 60, 0.8f, 0.1f, 0.3f);
    song.note(brush, b0 + 3, 0.5f, 60, 0.8f, 0.1f, 0.3f);
    for (float at : {0.0f, 1.0f, 1.0f + swing, 2.0f, 3.0f, 3.0f + swing}) {
      // The exact comparison works because whole beats are exact in a float, while swung ones keep
      // a fraction near 0.66. It makes the beats louder than the off-beats.
      song.note(hat, b0 + at, 0.3f, 90, at == std::floor(at) ? 0.35f : 0.25f, 0.35f, 0.2f);
    }
    for (int k = 0; k < 4; ++k) song.note(sub_bass, b0 + k, 0.85f, walk[bar][k] - 12, 0.9f);
    for (float t : c.tones) song.note(epiano, b0, 1.4f, c.root + t, 0.6f, -0.2f, 0.35f);
    // The chord is struck again at beat 2.66, the swung off-beat after the second kick.
    for (float t : c.tones) song.note(epiano, b0 + 1.0f + swing + 1.0f, 0.8f, c.root + t, 0.45f, -0.2f, 0.35f);
  }
  const float vibes[][3] = {{2, 1, 74}, {3, 1, 77}, {6, 2, 76}, {10, 1, 72}, {11, 1, 74}, {14, 2, 71},
                            {18, 1, 74}, {19, 1, 77}, {22, 2, 79}, {26, 1, 76}, {27, 1, 74}, {30, 2, 73}};
  for (const auto& n : vibes) song.note(bell, n[0], n[1], n[2], 0.5f, 0.3f, 0.5f);
  return song.render(1.0f, 0.3f, 0.35f, 0.78f);
}

std::vector<float> music_river() {
  Song song(BEAT_RIVER, BARS_RIVER);
  // Fmaj7, Cmaj7 over E, Dm9, Bbmaj7: long pads over a slow pulse.
  const Chord chords[] = {{53, {0, 4, 7, 11}}, {52, {0, 3, 7, 8}}, {50, {0, 3, 7, 10, 14}}, {46, {0, 4, 7, 11}}};
  for (int bar = 0; bar < BARS_RIVER; ++bar) {
    const float b0 = bar * 4.0f;
    const Chord& c = chords[bar];
    // The spread follows the tone: 0 gives -0.5, 11 gives 0.6 and 14 gives 0.9.
    for (float t : c.tones) song.note(pad, b0, 3.6f, c.root + t, 0.9f, (t - 5.0f) / 10.0f, 0.6f);
    song.note(sub_bass, b0, 3.5f, c.root - 12, 0.7f);
    song.note(kick, b0, 0.5f, 36, 0.35f);
  }
  const float bells[][2] = {{0, 84}, {1.5f, 81}, {3, 79}, {5, 76}, {6.5f, 79}, {8, 81}, {9.5f, 77}, {11, 74},
                            {12.5f, 77}, {14, 79}};
  // The sixth argument moves with time, from -0.9 for the first bell to 0.85 for the one at beat
  // 14.
  for (const auto& n : bells) song.note(bell, n[0], 1.0f, n[1], 0.55f, n[0] / 8.0f - 0.9f, 0.7f);
  // Water: low-passed noise whose swell repeats four times a loop. The filter runs over the
  // same noise twice and keeps the second pass, so its state at the loop's start is the one
  // at its end.
  std::vector<float> water(static_cast<size_t>(song.frames()));
  // The noise is stored because both passes must filter identical input; drawing new values in the
  // second pass would break the join.
  std::vector<float> hiss(water.size());
  Noise noise(61);
  for (auto& v : hiss) v = noise.next();
  Svf f;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < water.size(); ++i) {
      const float phase = static_cast<float>(i) / static_cast<float>(water.size());
      // The cutoff swings between 250 and 750 Hz. The number of cycles per loop has to stay whole,
      // or cutoff and level would jump at the seam.
      f.run(hiss[i], 500.0f + 250.0f * std::sin(TAU * 4.0f * phase), 0.9f);
      // The level moves between 0.2 and 1.0, one radian ahead of the cutoff, so loudness and
      // brightness peak at different moments.
      water[i] = f.low * (0.6f + 0.4f * std::sin(TAU * 4.0f * phase + 1.0f));
    }
  }
  song.bed(water, 0.12f, 0.3f);
  return song.render(1.5f, 0.45f, 0.5f, 0.78f);
}

std::vector<float> music_suburbs() {
  Song song(BEAT_SUBURBS, BARS_SUBURBS);
  const Chord chords[] = {{55, {0, 4, 7}}, {50, {0, 4, 7}}, {52, {0, 3, 7}}, {48, {0, 4, 7}}};  // G D Em C
  for (int bar = 0; bar < BARS_SUBURBS; ++bar) {
    const float b0 = bar * 4.0f;
    const Chord& c = chords[bar % 4];
    song.note(kick, b0, 0.5f, 36, 0.8f);
    song.note(kick, b0 + 2, 0.5f, 36, 0.7f);
    song.note(kick, b0 + 2.5f, 0.5f, 36, 0.45f);
    song.note(snare, b0 + 1, 0.5f, 60, 0.45f, 0.1f, 0.3f);
    song.note(snare, b0 + 3, 0.5f, 60, 0.45f, 0.1f, 0.3f);
    for (int k = 0; k < 8; ++k) song.note(shaker, b0 + k * 0.5f, 0.1f, 90, k % 2 ? 0.7f : 0.45f, 0.4f);
    song.note(bass, b0, 1.5f, c.root - 24, 0.7f);
    song.note(bass, b0 + 2, 1.0f, c.root - 24, 0.7f);
    song.note(bass, b0 + 3.5f, 0.4f, c.root - 24 + 7, 0.6f);
    const int order[] = {0, 1, 2, 1, 0, 1, 2, 1};
    for (int k = 0; k < 8; ++k) {
      // The arpeggio climbs and falls, then repeats an octave up: on G it plays 55, 59, 62, 59,
      // 67, 71, 74, 71.
      const float tone = c.tones[order[k]] + (k >= 4 ? 12.0f : 0.0f);
      song.note(pluck, b0 + k * 0.5f, 0.45f, c.root + tone, 0.8f, -0.3f, 0.35f);
    }
  }
  const float glock[][3] = {{0, 1, 79}, {1, 1, 81}, {2, 2, 83}, {4, 1.5f, 81}, {5.5f, 0.5f, 78}, {6, 2, 78},
                            {8, 1, 76}, {9, 1, 78}, {10, 2, 79}, {12, 4, 76}, {16, 1, 79}, {17, 1, 81},
                            {18, 2, 86}, {20, 2, 81}, {22, 2, 78}, {24, 1, 76}, {25, 1, 74}, {26, 2, 76}, {28, 4, 72}};
  // The tune is written an octave below where it sounds, so 79 plays as 91. It fills the loop
  // exactly, with the last note ending at 28 + 4 = 32.
  for (const auto& n : glock) song.note(bell, n[0], n[1], n[2] + 12, 0.35f, 0.25f, 0.4f);
  return song.render(0.5f, 0.3f, 0.25f, 0.78f);
}

// The beat is widened before multiplying, so the product is worked out in 64 bits. Beat and bars
// must be the same pair the loop passes to its Song.
int64_t loop_frames(int beat, int bars) { return static_cast<int64_t>(beat) * 4 * bars; }

}  // namespace

// Only lists the sounds; the synthesis runs when a recipe's make is called. Effects are mono at
// quality 0.4, loops stereo at 0.1.
std::vector<SoundRecipe> sound_recipes() {
  return {
      {"sfx/slice.ogg", 1, SLICE_FRAMES, 0.4f, sfx_slice},
      {"sfx/land.ogg", 1, LAND_FRAMES, 0.4f, sfx_land},
      {"sfx/crash.ogg", 1, CRASH_FRAMES, 0.4f, sfx_crash},
      {"sfx/trick.ogg", 1, TRICK_FRAMES, 0.4f, sfx_trick},
      {"music/downtown.ogg", 2, loop_frames(BEAT_DOWNTOWN, BARS_DOWNTOWN), 0.1f, music_downtown},
      {"music/midtown.ogg", 2, loop_frames(BEAT_MIDTOWN, BARS_MIDTOWN), 0.1f, music_midtown},
      {"music/uptown.ogg", 2, loop_frames(BEAT_UPTOWN, BARS_UPTOWN), 0.1f, music_uptown},
      {"music/river.ogg", 2, loop_frames(BEAT_RIVER, BARS_RIVER), 0.1f, music_river},
      {"music/suburbs.ogg", 2, loop_frames(BEAT_SUBURBS, BARS_SUBURBS), 0.1f, music_suburbs},
  };
}

std::vector<uint8_t> make_sound(const SoundRecipe& recipe) {
  const std::vector<float> samples = recipe.make();
  uint32_t serial = 2166136261u;  // the stream's serial number, fixed by its path
  // The cast to an unsigned byte keeps the result the same whether char is signed or not, and the
  // product wraps modulo 2^32 by definition. Renaming a sound therefore changes its encoded bytes
  // even if the samples stay the same.
  for (char c : recipe.path) serial = (serial ^ static_cast<uint8_t>(c)) * 16777619u;
  return encode_ogg(samples, recipe.channels, SAMPLE_RATE, recipe.quality, serial);
}

}  // namespace make_assets
