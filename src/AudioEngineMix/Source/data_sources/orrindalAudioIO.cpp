/*
 * Opens a sound container, decodes its PCM, ADPCM or GSM data to 16-bit samples and hands them out
 * as floats. OpenForReading picks the decoder from the signature and checks the header; Read and
 * Seek both pull data through readFromFile, which advances m_position. That position counts
 * decoded bytes, not stored ones, and the ADPCM and GSM decoders carry state from one read to the
 * next. Reads therefore have to run forward without gaps, and going back means opening the file
 * again.
 */
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "PlaySnd/CGsm.h"
#include "PlaySnd/adpcm_decoder.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

namespace {

const char* const kOrrindalNotOpened = "Audio file was not opened successfully";

// Puts the first character in the highest byte, so 'A','U','D','O' gives 0x4155444F. The unsigned
// char casts stop a negative char from spreading its sign bits over the other bytes.
constexpr unsigned orrindalSig(char a, char b, char c, char d) {
    return (unsigned(static_cast<unsigned char>(a)) << 24) | (unsigned(static_cast<unsigned char>(b)) << 16) |
           (unsigned(static_cast<unsigned char>(c)) << 8) | unsigned(static_cast<unsigned char>(d));
}

constexpr unsigned kOrrindalPcmSig = orrindalSig('A', 'U', 'D', 'O');
constexpr unsigned kOrrindalAdpcmSig = orrindalSig('A', 'D', 'P', 'C');
constexpr unsigned kOrrindalGsmSig = orrindalSig('G', 'S', 'M', 'A');
constexpr unsigned kOrrindalMaxVersion = 0x10005;

// Each sign has its own divisor so that both extremes land exactly on the limits: -32768 gives
// -1.0 and 32767 gives 1.0.
float orrindalSampleToFloat(int16_t s) {
    return s < 0 ? static_cast<float>(s) / 32768.0f : static_cast<float>(s) / 32767.0f;
}

} // namespace

// Defined here rather than in the header, where adpcm_state and CGsm are only forward-declared;
// the unique_ptr members need the complete types to delete them.
orrindalAudioIO::orrindalAudioIO() = default;

orrindalAudioIO::~orrindalAudioIO() {
    Close();
}

// The flags and the pointers have to change together: readFromFile chooses its path by flag and
// then uses the matching pointer without a null test.
void orrindalAudioIO::dropDecoders() {
    m_gsm.reset();
    m_adpcmState.reset();
    m_useGsm = false;
    m_useAdpcm = false;
}

void orrindalAudioIO::Close() {
    m_file = nullptr;
    dropDecoders();
    m_position = 0;
    m_remainingBytes = 0;
    m_dataLength = 0;
    m_dataOffset = 0;
}

// Falls back to 2 while no format has been read, so callers can divide by the result. With the
// single channel that OpenForReading accepts, one sample is one frame.
unsigned orrindalAudioIO::frameBytes() const noexcept {
    return m_fileFormat.bytesPerSample > 0 ? static_cast<unsigned>(m_fileFormat.bytesPerSample) : 2u;
}

bool orrindalAudioIO::OpenForReading(const char* name) {
    m_fileName = QXString<char>(name ? name : "");
    Close();
    FileVer ver(m_fileName, 0, 0);
    const size_t length = m_fileName.size();
    // Names with "_22k" twelve characters from the end, such as "horn_22k_001.wav", are looked up
    // unconverted. The length test comes first because length - 12 would wrap round for a shorter
    // name.
    if (!(length >= 12 && m_fileName.compare(length - 12, 4, "_22k") == 0))
        KeyAssetFile::convertFileVer(ver);
    m_file = AssetStoreMgr::SearchAndOpen(ver, AssetStoreMgr::sm_defaultSearchPath, true);
    try {
        if (!m_file || m_file->size() == 0) {
            m_file = nullptr;
            throw IException(IException::kFile, m_fileName);
        }
        ResStorage s(*m_file, false);
        const unsigned sig = s.ReadSig();
        // The decoder is made before the rest of the header is checked; if a later check throws,
        // the handler below drops it again.
        if (sig == kOrrindalAdpcmSig) {
            m_adpcmState = std::make_unique<adpcm_state>();
            m_useAdpcm = true;
        } else if (sig == kOrrindalGsmSig) {
            m_gsm = std::make_unique<CGsm>();
            m_useGsm = true;
        } else if (sig != kOrrindalPcmSig) {
            throw IException(IException::kFileSignature, "Invalid Signature.");
        }
        if (s.ReadSig() > kOrrindalMaxVersion)
            throw IException(IException::kFileSignature, "AudioData_QX::OpenWaveFile - version mismatch");
        unsigned char reserved[4];
        s.ReadRaw(reserved, 4);
        unsigned reservedCompact = 0;
        s >> reservedCompact;
        s.m_compactInts = false;
        unsigned short formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0, extraSize = 0;
        unsigned samplesPerSec = 0, avgBytesPerSec = 0;
        s >> formatTag >> channels >> samplesPerSec >> avgBytesPerSec >> blockAlign >> bitsPerSample >>
            extraSize;
        s.m_compactInts = true;
        unsigned dataLength = 0, dataOffset = 0;
        s >> dataLength >> dataOffset;

        // The header against the asset: one 16-bit channel at a sane rate, and data inside the file.
        if (channels != 1)
            throw IException(IException::kFileHeader, "Only one channel is read");
        if (bitsPerSample != 16)
            throw IException(IException::kFileHeader, "Samples are not 16 bits");
        if (samplesPerSec < 1 || samplesPerSec > static_cast<unsigned>(kMaxSampleRate))
            throw IException(IException::kFileHeader, "Sample rate out of range");
        // dataLength counts decoded bytes, so compressed data needs its stored size worked out. An
        // ADPCM byte holds two samples, or 4 decoded bytes: a length of 10 needs (10 + 3) / 4 = 3
        // stored bytes.
        unsigned long long storedEnd = dataOffset;
        if (m_useAdpcm) {
            storedEnd += (static_cast<unsigned long long>(dataLength) + 3) / 4;
        } else if (m_useGsm) {
            // The last frame must start inside the file; a frame cut short decodes what arrived.
            const unsigned long long frames =
                (static_cast<unsigned long long>(dataLength) + 2 * CGsm::kFrameSamples - 1) /
                (2 * CGsm::kFrameSamples);
            // Counts all frames but the last in full, plus one byte of the last. The test for 0
            // frames keeps the unsigned subtraction from wrapping.
            if (frames > 0)
                storedEnd += frames * CGsm::kFrameBytes - (CGsm::kFrameBytes - 1);
        } else {
            storedEnd += dataLength;
        }
        if (storedEnd > m_file->size() || dataOffset > m_file->size())
            throw IException(IException::kFileHeader, "Sample data outside the file");

        m_fileFormat =
            AudioFormat{static_cast<int>(samplesPerSec), bitsPerSample / 8, channels, false, false};
        m_position = 0;
        m_dataLength = dataLength;
        m_dataOffset = dataOffset;
        m_remainingBytes = dataLength;
        return true;
    } catch (const IException&) {
        // Leaves the object closed, so IsValid is false after a failed open. Only IException is
        // turned into a false return; other exception types pass to the caller.
        dropDecoders();
        m_file = nullptr;
        m_dataLength = 0;
        const std::string message =
            "Corrupt File " + std::string(m_fileName) + " (" + std::to_string(ver.revision) + ")! Caught ";
        AudioErrorHandler::Report(message.c_str(), -1);
        return false;
    }
}

unsigned orrindalAudioIO::GetNumberOfFrames() {
    return m_dataLength / frameBytes();
}

// A file that opened with no samples in it is not valid either, so Read and GetAudioFormat throw
// for it just as for a closed one.
bool orrindalAudioIO::IsValid() {
    return m_file && GetNumberOfFrames() != 0;
}

bool orrindalAudioIO::GetAudioFormat(AudioFormat& format) {
    // The reported format is that of the floats Read delivers, hence 4 bytes a sample, while
    // m_fileFormat keeps the 2 bytes of the decoded data.
    if (!IsValid())
        throw AudioException(kOrrindalNotOpened, 0);
    format = AudioFormat{m_fileFormat.sampleRate, 4, m_fileFormat.numChannels, true, true};
    return true;
}

unsigned orrindalAudioIO::readAdpcm(char* out, unsigned bytes, unsigned fileOffset) {
    adpcm_state& state = *m_adpcmState;
    const unsigned p = fileOffset - m_dataOffset;
    // At the start of the data nothing can be owed, so leftovers from earlier decoding are
    // cleared.
    if (p == 0) {
        state.oddBytePending = false;
        state.bufferStep = false;
    }
    // Decoded bytes the state still owes: one byte of a split sample, and two for a nibble not yet
    // decoded. They come from stored bytes already read, so they reduce the read and move its
    // start on. With p = 2, bufferStep set and 8 bytes wanted, 6 are needed: 2 stored bytes, from
    // (2 + 2) / 4 = 1 past the data offset.
    const long long owedBytes = (state.oddBytePending ? 1 : 0) + (state.bufferStep ? 2 : 0);
    const long long needed = static_cast<long long>(bytes) - owedBytes;
    const long long stored = needed > 0 ? (needed + 3) / 4 : 0;
    const unsigned long long at =
        static_cast<unsigned long long>(m_dataOffset) + (static_cast<unsigned long long>(p) + owedBytes) / 4;
    if (at > INT32_MAX || stored > INT32_MAX)
        return 0;
    // A 4096-byte skip from Seek needs at most 1024 stored bytes and stays on the stack; a full
    // chunk from Read, 20000 decoded bytes, can need 5000 and goes to the heap.
    char small[2048];
    std::vector<char> heap;
    char* scratch = small;
    if (stored > static_cast<long long>(sizeof small)) {
        heap.resize(static_cast<size_t>(stored));
        scratch = heap.data();
    }
    int32_t got = 0;
    if (stored > 0)
        got = std::max(0, m_file->CheckedFileSeekRead(reinterpret_cast<unsigned char*>(scratch),
                                                      static_cast<int32_t>(stored), static_cast<int32_t>(at),
                                                      "qxAudioIO:ADPCM"));
    // Even with no new stored byte, the owed byte and a pending low nibble still decode.
    const int produced = adpcm_decoder(scratch, got, out, static_cast<int>(bytes), &state);
    return produced > 0 ? static_cast<unsigned>(produced) : 0;
}

// The three paths end differently: ADPCM with nothing left returns 0, PCM that gets no bytes
// throws, and GSM either throws or counts the whole request as produced. GSM also takes no notice
// of fileOffset and carries on from its decoder's own place, so the offset passed in has to match
// m_position.
unsigned orrindalAudioIO::readFromFile(char* out, unsigned bytes, unsigned fileOffset) {
    if (!m_file || bytes == 0)
        return 0;
    unsigned produced = 0;
    if (m_useAdpcm) {
        produced = readAdpcm(out, bytes, fileOffset);
    } else if (m_useGsm) {
        if (m_gsm->ReadNext(m_file.get(), out, static_cast<int>(bytes), static_cast<int>(m_dataOffset)) != 0)
            throw AudioException("AudioData_QX::readFromFile CGsm::SeekRead() failed", -1);
        produced = bytes;
    } else {
        const int32_t got = fileOffset > INT32_MAX
                                ? 0
                                : m_file->CheckedFileSeekRead(
                                      reinterpret_cast<unsigned char*>(out), static_cast<int32_t>(bytes),
                                      static_cast<int32_t>(fileOffset), "qxAudioIO:GSM=ADPCM=false");
        if (got <= 0)
            throw AudioException("AudioData_QX::readFromFile CGsm::SeekRead() failed  m_bGSM=false", -1);
        produced = static_cast<unsigned>(got);
    }
    m_position += produced;
    m_remainingBytes = m_remainingBytes > produced ? m_remainingBytes - produced : 0;
    return produced;
}

bool orrindalAudioIO::Read(unsigned* frames, AudioBuffer<float>* buffer) {
    if (!IsValid())
        throw AudioException(kOrrindalNotOpened, 0);
    if (frames == nullptr || buffer == nullptr || buffer->data == nullptr)
        return false;
    const unsigned fb = frameBytes();
    const unsigned channels = buffer->numChannels > 0 ? static_cast<unsigned>(buffer->numChannels) : 1u;
    unsigned wanted = *frames;
    // A negative capacity means no limit, so it must not reach the unsigned cast.
    if (buffer->capacityFrames >= 0)
        wanted = std::min(wanted, static_cast<unsigned>(buffer->capacityFrames));
    alignas(int16_t) char scratch[kScratchBytes];
    float* dst = buffer->data;
    unsigned delivered = 0;
    while (delivered < wanted) {
        // A full chunk is 10000 frames of 2 bytes, well within the scratch area. A request for
        // 25000 frames runs as 10000, 10000 and 5000.
        const unsigned chunk = std::min(wanted - delivered, kChunkFrames);
        const unsigned got = readFromFile(scratch, chunk * fb, m_dataOffset + m_position);
        const unsigned gotFrames = std::min(got / fb, chunk);
        // Frames are single 16-bit samples; never convert more samples than the read produced.
        const unsigned samples = std::min(gotFrames * channels, got / 2);
        for (unsigned i = 0; i < samples; ++i) {
            int16_t s;
            std::memcpy(&s, scratch + 2 * i, 2);
            *dst++ = orrindalSampleToFloat(s);
        }
        delivered += gotFrames;
        // Data that ends before the request stops the read instead of asking again.
        if (gotFrames < chunk)
            break;
    }
    *frames = delivered;
    return true;
}

bool orrindalAudioIO::Seek(unsigned frame) {
    if (!m_file)
        throw AudioException(kOrrindalNotOpened, 0);
    const unsigned long long wide = static_cast<unsigned long long>(frame) * frameBytes();
    // Positions are kept in decoded bytes: frame 1000 is byte 2000. The limit is applied in 64
    // bits before narrowing, and clearing the low bit keeps the target on a sample boundary.
    const unsigned target = static_cast<unsigned>(std::min<unsigned long long>(wide, 0xFFFFFFFEull) & ~1ull);
    if (target == m_position)
        return true;
    unsigned skip;
    // Going back reopens the file, which resets the decoders and the position to the start. The
    // name is copied first because OpenForReading assigns m_fileName anew. If the reopening fails,
    // the object stays closed.
    if (target < m_position) {
        const QXString<char> name = m_fileName;
        Close();
        if (!OpenForReading(name.c_str()))
            return false;
        skip = target;
    } else {
        skip = target - m_position;
    }
    // Going from byte 2000 to 10000 drops 4096 and then 3904 bytes. A read that gives 0 ends the
    // skip early, and the result is still true with m_position short of the target.
    if (frame != 0) {
        // The skip is decoded and dropped in fixed-size chunks.
        char scratch[4096];
        while (skip > 0) {
            const unsigned n = std::min<unsigned>(skip, sizeof scratch);
            const unsigned got = readFromFile(scratch, n, m_dataOffset + m_position);
            if (got == 0)
                break;
            skip -= std::min(got, skip);
        }
    }
    return true;
}

// A negative numTimes, the endless loop, is passed to the base class as 0 because its count is
// unsigned.
AudioDataSource_orrindal::AudioDataSource_orrindal(const FileVer& file, const AudioFormat* format,
                                                   int numTimes)
    : AudioDataSource_FileCB(new orrindalAudioIO, file.name, format,
                             numTimes < 0 ? 0u : static_cast<unsigned>(numTimes)) {}

} // namespace QXAudio
