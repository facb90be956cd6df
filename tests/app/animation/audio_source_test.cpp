// The names the audio source commands work with: the extension the save panel offers for an
// embedded sound, and when a relinked path is the one the track already has. (The commands
// themselves run in Animation mode: the timeline window test drives them.)
#include <gtest/gtest.h>

#include <string>

#include "app/animation/animation_export_host.h"

namespace quoril {
namespace {

TEST(AudioSourceNames, ExtensionOfferedAndPathsCompared) {
  const std::pair<const char*, const char*> extensions[] = {
      {"Take 3.MP3", "mp3"}, {"voice", "wav"}, {".hidden", "wav"}, {"a.b.Ogg", "ogg"}, {"..", "wav"}};
  for (const auto& [name, ext] : extensions) EXPECT_EQ(embedded_audio_extension(name), ext) << name;
  EXPECT_TRUE(same_audio_path("/a//b/./c.wav", "/a/b/c.wav"));
  EXPECT_TRUE(same_audio_path("/a/b/", "/a/b"));
  EXPECT_FALSE(same_audio_path("/a/b/c.wav", "/a/c.wav"));
}

}  // namespace
}  // namespace quoril
