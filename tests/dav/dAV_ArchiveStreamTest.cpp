// Streams read from a mounted archive, each pumped on a thread of its own as
// the mixers' decoder threads pump theirs: every one decodes exactly what the
// same file gives from the folder, without a decoding error.
#include "dav/DavTestSupport.h"
#include "framework/filesystem/zArchive.h"
#include "framework/filesystem/zIOArchiveFS.h"
#include "support/FileSystemGuard.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stored entries are read from the archive file itself; the deflated one is
// inflated into its handle at open.
struct ArchivedFile {
    const char* name;
    int level; // below 0: stored
};

const ArchivedFile kFiles[] = {
    {"tone.mp3", -1}, {"tone_stereo.mp3", -1}, {"tone.mp2", -1}, {"tone.ogg", -1}, {"tone_mono.ogg", -1}, {"av_mpeg1.mpg", 6},
};

TEST(ArchiveStreams, ConcurrentStreamsDecodeAsFromTheFolder)
{
    std::map<std::string, std::vector<uint8_t>> fromFolder;
    for (const ArchivedFile& file : kFiles) {
        RecordingAudioDriver audio;
        dAV_Stream stream(nullptr, &audio);
        ASSERT_TRUE(stream.Open(MediaPath(file.name).c_str()));
        ASSERT_TRUE(PlayToEnd(stream, &audio));
        fromFolder[file.name] = audio.pcm;
    }

    TempDir dir;
    const std::string path = dir.Path("media.zar");
    {
        zArchive writer;
        ASSERT_TRUE(writer.CreateNew(path.c_str(), nullptr));
        for (const ArchivedFile& file : kFiles) {
            const std::vector<uint8_t> bytes = ReadFileBytes(MediaPath(file.name));
            ASSERT_TRUE(writer.MemoryBlockWrite(file.name, bytes.data(), uint32_t(bytes.size()), file.level));
        }
    }
    FileSystemGuard guard;
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(path.c_str(), false, false, nullptr, false));
    zStream::SetCurrentFS(&fs);

    // Four streams of each file, opened on this thread as the mixer opens them.
    constexpr size_t PerFile = 4;
    const size_t count = std::size(kFiles) * PerFile;
    std::vector<std::unique_ptr<RecordingAudioDriver>> drivers;
    std::vector<std::unique_ptr<dAV_Stream>> streams;
    LogCapture log;
    for (size_t i = 0; i < count; ++i) {
        drivers.push_back(std::make_unique<RecordingAudioDriver>());
        drivers.back()->fullAt = 4096; // small steps, many reads
        streams.push_back(std::make_unique<dAV_Stream>(nullptr, drivers.back().get()));
        ASSERT_TRUE(streams.back()->Open(kFiles[i / PerFile].name)) << kFiles[i / PerFile].name;
    }
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    std::vector<char> finished(count, 0);
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < count) {
            }
            // Small steps that take turns, as decoder threads sleeping
            // between steps do, even on a busy machine.
            for (int step = 0; step < 100000 && streams[i]->GetState() == dAV_Stream::Playing; ++step) {
                streams[i]->Update(1);
                drivers[i]->Drain();
                std::this_thread::yield();
            }
            finished[i] = streams[i]->GetState() == dAV_Stream::Finished ? 1 : 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kFiles[i / PerFile].name);
        EXPECT_TRUE(finished[i]);
        EXPECT_TRUE(drivers[i]->pcm == fromFolder[kFiles[i / PerFile].name]);
        streams[i]->Close();
    }
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("[!] "), std::string::npos) << line;
    EXPECT_FALSE(log.Contains("Dropped an Ogg page"));
    EXPECT_FALSE(log.Contains("garbage"));
}

} // namespace
