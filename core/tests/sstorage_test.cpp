#include "core/sstorage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tesmo {
namespace {

TEST(ImmutableString, OneRecordPerText) {
  ImmutableString a("abc");
  ImmutableString b(std::string("abc"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(a.hash(), fx_hash_text("abc"));
  EXPECT_EQ(a.text(), "abc");
  EXPECT_EQ(a.size(), 3u);

  EXPECT_NE(ImmutableString("abc"), ImmutableString("ABC"));

  ImmutableString empty("");
  EXPECT_EQ(empty, ImmutableString());
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.hash(), fx_mix(0, 0xFF));

  // The storage keeps a record after its last outside reference is gone.
  const ImmutableStringData* record;
  { record = ImmutableString("kept after release").data(); }
  EXPECT_EQ(ImmutableString("kept after release").data(), record);

  // Maps keyed by immutable strings use the stored hash.
  std::unordered_map<ImmutableString, int> map{{a, 1}, {ImmutableString("x"), 2}};
  EXPECT_EQ(map.at(ImmutableString("abc")), 1);
  EXPECT_EQ(std::hash<ImmutableString>{}(a), static_cast<size_t>(a.hash()));
}

TEST(ImmutableString, OwnedTextIsMovedInWhenNewAndReleasedWhenKnown) {
  ImmutableStringStorage storage;
  std::string owned(100, 'q');  // past the small-string buffer, so the heap buffer can move
  const char* buffer = owned.data();
  ImmutableString first = storage.intern(std::move(owned));
  EXPECT_EQ(first.text().data(), buffer);

  std::string again(100, 'q');
  ImmutableString second = storage.intern(std::move(again));
  EXPECT_EQ(second.data(), first.data());
  EXPECT_EQ(storage.size(), 1u);
}

TEST(ImmutableString, TextsWithEqualHashesStayDistinct) {
  // Every text hashes alike here, so each lookup has to tell the texts apart.
  ImmutableStringStorage storage([](std::string_view) -> uint64_t { return 42; });
  ImmutableString abc = storage.intern("abc");
  ImmutableString xyz = storage.intern("xyz");
  ImmutableString pqr = storage.intern("pqr");
  EXPECT_EQ(abc.hash(), xyz.hash());
  EXPECT_NE(abc, xyz);
  EXPECT_NE(xyz, pqr);
  EXPECT_EQ(abc.text(), "abc");
  EXPECT_EQ(xyz.text(), "xyz");
  EXPECT_EQ(pqr.text(), "pqr");
  // Found again through the chain, from its head, middle and end.
  EXPECT_EQ(storage.intern("abc"), abc);
  EXPECT_EQ(storage.intern(std::string("xyz")), xyz);
  EXPECT_EQ(storage.intern("pqr"), pqr);
  EXPECT_EQ(storage.size(), 3u);

  std::unordered_map<ImmutableString, int> map{{abc, 1}, {xyz, 2}, {pqr, 3}};
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(xyz), 2);
}

TEST(ImmutableString, InterningFromSeveralThreads) {
  ImmutableStringStorage storage;
  constexpr int kThreads = 4, kTexts = 500;
  std::vector<std::vector<ImmutableString>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Every thread interns the same texts, in different orders, and reads them meanwhile.
      for (int i = 0; i < kTexts; ++i) {
        int n = (i * (t + 1) * 7919) % kTexts;
        made[t].push_back(storage.intern("text number " + std::to_string(n)));
        EXPECT_EQ(made[t].back().text(), "text number " + std::to_string(n));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(storage.size(), static_cast<size_t>(kTexts));
  for (int t = 1; t < kThreads; ++t)
    for (int i = 0; i < kTexts; ++i) {
      const ImmutableString& s = made[t][i];
      EXPECT_EQ(storage.intern(s.view()), s);
    }
}

}  // namespace
}  // namespace tesmo
