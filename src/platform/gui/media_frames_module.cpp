// Part of pixmora-media.so: video frames read with FFmpeg's libraries (media_frames.h). The file
// is read through our own I/O callbacks on a descriptor we opened, so a demuxer can open nothing
// else (no playlist entry, no URL); only the containers of video files are probed, the decoder
// runs on the calling thread alone, and the frames it may make and the blocks FFmpeg may allocate
// are bounded.
#include "platform/gui/media_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace iemedia {

namespace {

constexpr AVRational kUnits = {1, 10000000}; // 100-nanosecond units
constexpr int kIoBufferSize = 1 << 16;
// The containers video files come in; every other demuxer (images, playlists, raw data) is left out.
constexpr const char* kContainers =
    "avi,mov,mp4,m4a,3gp,3g2,mj2,mpeg,mpegts,mpegvideo,asf,matroska,webm,flv,ogg";
// Without a frame rate the frame at a position is the one starting up to half a millisecond after it.
constexpr int64_t kToleranceWithoutRate = 5000;
// Without an index, a target this far ahead of the last frame decoded is reached by a seek.
constexpr int64_t kDecodeAheadWithoutIndex = 50000000;
// When a seek lands after the frame asked for, the next seeks go back this far (2 s, then 20 s).
constexpr int64_t kSeekBackFirst = 20000000;
constexpr int64_t kSeekBackSecond = 200000000;
// The file's last bytes read for the end of the video when its length is an estimate; eight times
// more each time they hold no packet of it with a time, up to the whole file.
constexpr int64_t kEndWindow = int64_t(1) << 20;
// The largest block FFmpeg may allocate at once (see RaiseAllocationCeiling): between these two,
// what a frame of the caller's pixel limit takes at eight bytes a pixel.
constexpr int64_t kMinBlock = int64_t(64) << 20;
constexpr int64_t kMaxBlock = int64_t(512) << 20;
constexpr int64_t kBytesPerPixel = 8;

int64_t SaturatedAdd(int64_t A, int64_t B) {
  int64_t r;
  if (__builtin_add_overflow(A, B, &r)) return B > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

int64_t SaturatedSub(int64_t A, int64_t B) {
  int64_t r;
  if (__builtin_sub_overflow(A, B, &r)) return B < 0 ? INT64_MAX : INT64_MIN;
  return r;
}

} // namespace

struct TFrames {
  std::mutex Lock;
  int Fd = -1;
  int64_t FileSize = 0;
  int64_t FilePos = 0;
  AVIOContext* Io = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  SwsContext* Scaler = nullptr;
  AVStream* Video = nullptr;
  int StreamIndex = -1;
  int64_t StartTs = 0; // the stream's first timestamp, in its time base
  int64_t Duration = 0;
  int64_t TimePerFrame = 0;
  int32_t Width = 0, Height = 0;
  bool TooLarge = false; // no decoder: the frames exceed the caller's limit
  bool DataFromFirstByte = false; // packets from the file's first byte on, no header before them
  // AVI and raw MPEG video store no times of frames shown: a frame takes the decoding time of the
  // packet it left the decoder with, FirstTime (that of the first frame) being the start.
  bool PacketTimes = false;
  int64_t FirstTime = 0;

  // The frame chosen last, the frame decoded after it (kept for the next call), and one to decode into.
  AVFrame* Shown = nullptr;
  AVFrame* Ahead = nullptr;
  AVFrame* Work = nullptr;
  bool ShownValid = false, AheadValid = false;
  int64_t ShownTime = 0, AheadTime = 0;
  int64_t LastTime = -1;   // the start of the last frame the decoder gave
  // The decoding time of the last packet given to the decoder, in the stream's time base.
  int64_t LastPacketDts = AV_NOPTS_VALUE;
  bool InputEnded = false; // every packet was read and the decoder told so

  ~TFrames() {
    sws_freeContext(Scaler);
    av_frame_free(&Shown);
    av_frame_free(&Ahead);
    av_frame_free(&Work);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
    if (Io) av_freep(&Io->buffer);
    avio_context_free(&Io);
    if (Fd >= 0) close(Fd);
  }

  // ---- the file, through our own callbacks ----

  static int Read(void* Opaque, uint8_t* Buffer, int Size) {
    auto* f = static_cast<TFrames*>(Opaque);
    if (Size <= 0) return 0;
    for (;;) {
      const ssize_t n = pread(f->Fd, Buffer, size_t(Size), off_t(f->FilePos));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(EIO);
      if (n == 0) return AVERROR_EOF;
      f->FilePos += n;
      return int(n);
    }
  }

  static int64_t Seek(void* Opaque, int64_t Offset, int Whence) {
    auto* f = static_cast<TFrames*>(Opaque);
    Whence &= ~AVSEEK_FORCE;
    if (Whence == AVSEEK_SIZE) return f->FileSize;
    int64_t base = 0;
    if (Whence == SEEK_CUR)
      base = f->FilePos;
    else if (Whence == SEEK_END)
      base = f->FileSize;
    else if (Whence != SEEK_SET)
      return AVERROR(EINVAL);
    const int64_t to = SaturatedAdd(base, Offset);
    if (to < 0) return AVERROR(EINVAL);
    f->FilePos = to;
    return to;
  }

  // A demuxer that would open another file or address for this one is refused.
  static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
  }

  // ---- times ----

  // The start of a frame with timestamp Ts, from the stream's first one.
  int64_t TimeOf(int64_t Ts) const {
    const int64_t t = av_rescale_q(SaturatedSub(Ts, StartTs), Video->time_base, kUnits);
    return t == INT64_MIN ? 0 : t;
  }
  // The timestamp of Time.
  int64_t TsOf(int64_t Time) const {
    return SaturatedAdd(StartTs, av_rescale_q(Time, kUnits, Video->time_base));
  }

  // The start of frame F. Where the file stores no times of the frames shown (PacketTimes),
  // libavformat makes up a time shown for some packets only (for the first few, read before the
  // decoder's delay is known, their decoding time; later, their decoding time plus the delay),
  // and the decoder stamps the other frames with the decoding time of the packet it was given when
  // the frame came out, the decoder's delay after the frame's own. Those stamps follow on from
  // frame to frame: every frame takes them, and the stamp of the first frame, a delay after the
  // stream's start, is the start (MeasureFirstTime); without it each frame is shown a frame late.
  int64_t FrameTime(const AVFrame* F) {
    int64_t ts = PacketTimes ? F->pkt_dts : F->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE && !PacketTimes) ts = F->pts;
    if (ts != AV_NOPTS_VALUE) return SaturatedSub(TimeOf(ts), FirstTime);
    // A frame held back until the end of the stream may come without a stamp: it is shown a frame
    // after the one before it and after the packet given last. After a seek there may be no frame
    // before it (the decoder drops B-frames whose reference lies before the seek): were it taken
    // for the start, it would stand for any position.
    const int64_t frame = std::max<int64_t>(TimePerFrame, 1);
    int64_t t = LastTime < 0 ? 0 : SaturatedAdd(LastTime, frame);
    if (LastPacketDts != AV_NOPTS_VALUE)
      t = std::max(t, SaturatedAdd(SaturatedSub(TimeOf(LastPacketDts), FirstTime), frame));
    return t;
  }

  // ---- decoding ----

  // The decoder's next frame into Work; false at the end of the stream or when the decoder fails.
  bool Receive() {
    for (;;) {
      const int got = avcodec_receive_frame(Codec, Work);
      if (got == 0) {
        LastTime = FrameTime(Work);
        return true;
      }
      if (got != AVERROR(EAGAIN) || InputEnded) return false;
      const int read = av_read_frame(Format, Packet);
      if (read < 0) {
        // The end of the file, or a part that cannot be read: what the decoder holds comes out.
        InputEnded = true;
        avcodec_send_packet(Codec, nullptr);
        continue;
      }
      if (Packet->stream_index == StreamIndex) {
        if (Packet->dts != AV_NOPTS_VALUE) LastPacketDts = Packet->dts;
        avcodec_send_packet(Codec, Packet); // a bad packet is passed over
      }
      av_packet_unref(Packet);
    }
  }

  void Forget() {
    av_frame_unref(Shown);
    av_frame_unref(Ahead);
    ShownValid = AheadValid = false;
    LastTime = -1;
    LastPacketDts = AV_NOPTS_VALUE;
  }

  // To the key frame at or before Time (the start of the stream when the demuxer cannot). The
  // start of an MPEG stream is the start of its file (FramesOpen sets DataFromFirstByte): a
  // transport stream's search by time for its first timestamp lands on a later key frame.
  bool SeekTo(int64_t Time) {
    Forget();
    avcodec_flush_buffers(Codec);
    InputEnded = false;
    if (Time <= 0 && DataFromFirstByte && av_seek_frame(Format, -1, 0, AVSEEK_FLAG_BYTE) >= 0) return true;
    if (av_seek_frame(Format, StreamIndex, TsOf(Time), AVSEEK_FLAG_BACKWARD) >= 0) return true;
    if (av_seek_frame(Format, StreamIndex, StartTs, AVSEEK_FLAG_BACKWARD) >= 0) return true;
    return avformat_seek_file(Format, -1, INT64_MIN, 0, INT64_MAX, 0) >= 0;
  }

  // Decodes on while frames start no later than Want: the last of them becomes Shown, the first
  // after them is kept as Ahead.
  void DecodeUpTo(int64_t Want) {
    for (;;) {
      int64_t t;
      if (AheadValid) {
        av_frame_unref(Work);
        av_frame_move_ref(Work, Ahead);
        AheadValid = false;
        t = AheadTime;
      } else {
        if (!Receive()) return;
        t = LastTime;
      }
      if (t <= Want) {
        av_frame_unref(Shown);
        av_frame_move_ref(Shown, Work);
        ShownValid = true;
        ShownTime = t;
        continue;
      }
      av_frame_move_ref(Ahead, Work);
      AheadValid = true;
      AheadTime = t;
      return;
    }
  }

  // Whether decoding on from where the decoder is reaches Want sooner than a seek.
  bool CanGoOn(int64_t Want) const {
    if (!ShownValid || ShownTime > Want) return false;
    const int64_t last = AheadValid ? AheadTime : ShownTime;
    if (last >= Want) return true;
    const int at = av_index_search_timestamp(Video, TsOf(Want), AVSEEK_FLAG_BACKWARD);
    if (at >= 0) {
      const AVIndexEntry* key = avformat_index_get_entry(Video, at);
      return !key || TimeOf(key->timestamp) <= last;
    }
    return Want - last <= kDecodeAheadWithoutIndex;
  }

  // The stamp of the first frame decoded from the start, which position 0 shows (PacketTimes);
  // the start stays where it is when no frame decodes. The file is left anywhere.
  void MeasureFirstTime() {
    if (!SeekTo(0)) return;
    FirstTime = 0;
    if (Receive()) FirstTime = std::max<int64_t>(LastTime, 0);
    Forget();
  }

  int64_t Tolerance() const { return TimePerFrame > 0 ? TimePerFrame / 2 : kToleranceWithoutRate; }

  // ---- the length ----

  // The decoding time of the next packet of the video that has one, and its end (plus its
  // duration, or a frame's), in the stream's time base; false at the end of the file.
  bool NextPacket(int64_t& Dts, int64_t& End) {
    while (av_read_frame(Format, Packet) >= 0) {
      const bool ours = Packet->stream_index == StreamIndex && Packet->dts != AV_NOPTS_VALUE;
      Dts = Packet->dts;
      int64_t length = Packet->duration;
      av_packet_unref(Packet);
      if (!ours) continue;
      if (length <= 0 && TimePerFrame > 0) length = av_rescale_q(TimePerFrame, kUnits, Video->time_base);
      End = SaturatedAdd(Dts, std::max<int64_t>(length, 0));
      return true;
    }
    return false;
  }

  // The length of the video as its packets tell it: from the decoding time of the first to the
  // end of the last, whatever order the frames are shown in (the decoding times follow one frame
  // after the other, where the times shown are missing on many frames and the last frame stored
  // is not the last shown). The first packet is among those read at the start; the last among an
  // MPEG stream's last bytes (more of them while they hold no packet of the video with a time),
  // else at the end of a read through the file. 0 when neither can be found; the file is left
  // anywhere (the first frame asked for seeks).
  int64_t MeasuredDuration() {
    int64_t first = 0, end = 0, dts = 0, next = 0;
    // The packets read to find the streams come first, from the start of the file.
    if (!NextPacket(first, end)) return 0;
    if (DataFromFirstByte) {
      for (int64_t window = kEndWindow;; window = window > FileSize / 8 ? FileSize : window * 8) {
        const int64_t from = std::max<int64_t>(0, FileSize - window);
        if (av_seek_frame(Format, -1, from, AVSEEK_FLAG_BYTE) < 0) return 0;
        bool found = false;
        while (NextPacket(dts, next)) {
          end = found ? std::max(end, next) : next;
          found = true;
        }
        if (found || from == 0) break;
      }
    } else {
      while (NextPacket(dts, next))
        end = std::max(end, next);
    }
    const int64_t length = av_rescale_q(SaturatedSub(end, first), Video->time_base, kUnits);
    return length > 0 && length != INT64_MAX ? length : 0;
  }
};

namespace {

void QuietLibraries() {
  static std::once_flag once;
  // Reasons reach the caller through Why; FFmpeg's own messages would only fill the console.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// FFmpeg allocates what a file's tables claim before it reads them: an MP4 of 56 bytes whose
// chunk table claims 134 million entries asks for 1 GiB. No single block may pass what a frame of
// the caller's pixel limit takes at eight bytes a pixel (the widest samples a decoder gives), nor
// kMaxBlock, nor fall below kMinBlock (the tables of long videos); an allocation past it fails,
// and with it the file. FFmpeg has one ceiling for the process: it only rises, to what the
// largest limit asked for needs.
void RaiseAllocationCeiling(int64_t MaxPixels) {
  static std::mutex lock;
  static int64_t ceiling = 0;
  int64_t want = kMaxBlock;
  if (MaxPixels > 0 && MaxPixels < kMaxBlock / kBytesPerPixel)
    want = std::clamp<int64_t>(MaxPixels * kBytesPerPixel + (int64_t(1) << 20), kMinBlock, kMaxBlock);
  std::lock_guard<std::mutex> guard(lock);
  if (want <= ceiling) return;
  ceiling = want;
  av_max_alloc(size_t(want));
}

// The reason for a file FFmpeg refused with Error.
std::string CannotPlay(int Error, const char* Otherwise) {
  return Error == AVERROR(ENOMEM) ? "Media file cannot be played: it needs more memory than a video may take"
                                  : std::string("Media file cannot be played: ") + Otherwise;
}

bool IsAttachedPicture(const AVStream* S) {
  return (S->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

int64_t FromRate(AVRational Rate) {
  if (Rate.num <= 0 || Rate.den <= 0) return 0;
  const double t = 1e7 * double(Rate.den) / double(Rate.num);
  return t >= 1 && t < 1e15 ? int64_t(std::llround(t)) : 0;
}

int SwsColorspace(AVColorSpace Space) {
  switch (Space) {
  case AVCOL_SPC_BT709:
    return SWS_CS_ITU709;
  case AVCOL_SPC_FCC:
    return SWS_CS_FCC;
  case AVCOL_SPC_SMPTE240M:
    return SWS_CS_SMPTE240M;
  case AVCOL_SPC_BT2020_NCL:
  case AVCOL_SPC_BT2020_CL:
    return SWS_CS_BT2020;
  default:
    return SWS_CS_ITU601;
  }
}

// The full-range formats FFmpeg still hands out for JPEG-based video, as the plain format and its range.
AVPixelFormat PlainFormat(AVPixelFormat Format, bool& FullRange) {
  switch (Format) {
  case AV_PIX_FMT_YUVJ420P:
    FullRange = true;
    return AV_PIX_FMT_YUV420P;
  case AV_PIX_FMT_YUVJ422P:
    FullRange = true;
    return AV_PIX_FMT_YUV422P;
  case AV_PIX_FMT_YUVJ444P:
    FullRange = true;
    return AV_PIX_FMT_YUV444P;
  case AV_PIX_FMT_YUVJ440P:
    FullRange = true;
    return AV_PIX_FMT_YUV440P;
  case AV_PIX_FMT_YUVJ411P:
    FullRange = true;
    return AV_PIX_FMT_YUV411P;
  default:
    return Format;
  }
}

} // namespace

TFrames* FramesOpen(const std::string& FileName, int64_t MaxPixels, std::string& Why) {
  QuietLibraries();
  RaiseAllocationCeiling(MaxPixels);
  auto f = std::make_unique<TFrames>();
  f->Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (f->Fd < 0 || fstat(f->Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Why = "Media file not found: " + FileName;
    return nullptr;
  }
  f->FileSize = int64_t(st.st_size);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer)
    f->Io = avio_alloc_context(buffer, kIoBufferSize, 0, f.get(), &TFrames::Read, nullptr, &TFrames::Seek);
  f->Format = avformat_alloc_context();
  f->Packet = av_packet_alloc();
  f->Shown = av_frame_alloc();
  f->Ahead = av_frame_alloc();
  f->Work = av_frame_alloc();
  if (!f->Io) av_free(buffer);
  if (!f->Io || !f->Format || !f->Packet || !f->Shown || !f->Ahead || !f->Work) {
    Why = "Media file cannot be played: out of memory";
    return nullptr;
  }
  f->Format->pb = f->Io;
  f->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  f->Format->io_open = &TFrames::RefuseOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kContainers, 0);
  const int opened = avformat_open_input(&f->Format, "", nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) { // the context is freed already
    Why = CannotPlay(opened, "unknown format");
    return nullptr;
  }
  const int found = avformat_find_stream_info(f->Format, nullptr);
  if (found < 0) {
    Why = CannotPlay(found, "its streams cannot be read");
    return nullptr;
  }
  for (unsigned i = 0; i < f->Format->nb_streams; ++i) {
    AVStream* s = f->Format->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(s)) {
      f->Video = s;
      f->StreamIndex = int(i);
      break;
    }
  }
  if (!f->Video) {
    Why = "Media file holds no video";
    return nullptr;
  }
  const AVCodecParameters* par = f->Video->codecpar;
  const AVRational tb = f->Video->time_base;
  if (tb.num <= 0 || tb.den <= 0) {
    Why = "Media file cannot be played: the video has no time base";
    return nullptr;
  }
  if (par->width <= 0 || par->height <= 0) {
    Why = "Media file cannot be played: the video has no frame size";
    return nullptr;
  }
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) {
    Why = std::string("Media file cannot be played: no decoder for its video (") +
          avcodec_get_name(par->codec_id) + ")";
    return nullptr;
  }
  f->Width = par->width;
  f->Height = par->height;
  // Frames larger than the caller allows are never decoded; the file still tells its size and
  // length, so the caller can say why.
  f->TooLarge = MaxPixels > 0 && int64_t(f->Width) * int64_t(f->Height) > MaxPixels;
  if (!f->TooLarge) {
    f->Codec = avcodec_alloc_context3(decoder);
    if (!f->Codec || avcodec_parameters_to_context(f->Codec, par) < 0) {
      Why = "Media file cannot be played: its decoder cannot be set up";
      return nullptr;
    }
    // On the caller's thread alone, and no frame larger than the caller allows.
    f->Codec->thread_count = 1;
    if (MaxPixels > 0) f->Codec->max_pixels = std::min<int64_t>(MaxPixels, f->Codec->max_pixels);
    if (avcodec_open2(f->Codec, decoder, nullptr) < 0) {
      Why = std::string("Media file cannot be played: its decoder (") + decoder->name + ") does not open";
      return nullptr;
    }
  }
  // MPEG program, transport and elementary streams are packets from their first byte on.
  const std::string container = f->Format->iformat->name;
  f->DataFromFirstByte = container == "mpeg" || container == "mpegts" || container == "mpegvideo";
  f->PacketTimes = container == "avi" || container == "mpegvideo";
  f->StartTs = f->Video->start_time != AV_NOPTS_VALUE ? f->Video->start_time : 0;
  if (f->Video->duration != AV_NOPTS_VALUE && f->Video->duration > 0)
    f->Duration = av_rescale_q(f->Video->duration, tb, kUnits);
  else if (f->Format->duration != AV_NOPTS_VALUE && f->Format->duration > 0)
    f->Duration = av_rescale_q(f->Format->duration, AV_TIME_BASE_Q, kUnits);
  if (f->Duration < 0) f->Duration = 0;
  f->TimePerFrame = FromRate(f->Video->avg_frame_rate);
  if (f->TimePerFrame == 0) f->TimePerFrame = FromRate(f->Video->r_frame_rate);
  // A length libavformat estimated (MPEG program and transport streams: from the times near the
  // end, which may miss the last frames shown; others from the bit rate) is measured instead.
  if (f->Format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM) {
    const int64_t measured = f->MeasuredDuration();
    if (measured > 0) f->Duration = measured;
  }
  if (f->PacketTimes && f->Codec) f->MeasureFirstTime();
  return f.release();
}

void FramesClose(TFrames* F) {
  delete F;
}

int64_t FramesDuration(TFrames* F) {
  return F->Duration;
}

int64_t FramesTimePerFrame(TFrames* F) {
  return F->TimePerFrame;
}

void FramesSize(TFrames* F, int32_t* Width, int32_t* Height) {
  *Width = F->Width;
  *Height = F->Height;
}

bool FramesDecodeAt(TFrames* F, int64_t Position, int32_t* Width, int32_t* Height, int64_t* FrameTime,
                    std::string& Why) {
  std::lock_guard<std::mutex> guard(F->Lock);
  if (Position < 0) {
    Why = "the position is before the start";
    return false;
  }
  if (F->Duration > 0 && Position >= F->Duration) {
    Why = "the position is past the end";
    return false;
  }
  if (F->TooLarge) {
    Why = "frames of " + std::to_string(F->Width) + " x " + std::to_string(F->Height) +
          " pixels exceed the limit";
    return false;
  }
  const int64_t want = SaturatedAdd(Position, F->Tolerance());
  if (!F->CanGoOn(want) && !F->SeekTo(Position)) {
    Why = "the video cannot be positioned";
    return false;
  }
  F->DecodeUpTo(want);
  // The seek came to a frame after the position (an index that lacks a key frame, frames that
  // need the group before theirs): further back, at last from the start, where the first frame
  // stands for any position before it.
  for (const int64_t back : {kSeekBackFirst, kSeekBackSecond, INT64_MAX}) {
    if (F->ShownValid) break;
    const int64_t from = back == INT64_MAX ? 0 : std::max<int64_t>(0, Position - back);
    if (!F->SeekTo(from)) break;
    F->DecodeUpTo(want);
    if (from == 0) break;
  }
  if (!F->ShownValid && F->AheadValid) {
    av_frame_move_ref(F->Shown, F->Ahead);
    F->ShownValid = true;
    F->AheadValid = false;
    F->ShownTime = F->AheadTime;
  }
  if (!F->ShownValid || F->Shown->width <= 0 || F->Shown->height <= 0) {
    Why = "no frame decodes there";
    return false;
  }
  *Width = F->Shown->width;
  *Height = F->Shown->height;
  *FrameTime = F->ShownTime;
  return true;
}

bool FramesCopy(TFrames* F, std::vector<uint8_t>* BGR, std::string& Why) {
  std::lock_guard<std::mutex> guard(F->Lock);
  if (!F->ShownValid) {
    Why = "no frame was decoded";
    return false;
  }
  const AVFrame* frame = F->Shown;
  const int w = frame->width, h = frame->height;
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = PlainFormat(AVPixelFormat(frame->format), fullRange);
  F->Scaler = sws_getCachedContext(F->Scaler, w, h, format, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  if (!F->Scaler) {
    Why = std::string("frames of pixel format ") +
          (av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?") + " cannot be converted";
    return false;
  }
  const int* table = sws_getCoefficients(SwsColorspace(frame->colorspace));
  sws_setColorspaceDetails(F->Scaler, table, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  // The converter may write aligned rows: it writes into a buffer of its own alignment first.
  uint8_t* rows[4] = {};
  int pitch[4] = {};
  if (av_image_alloc(rows, pitch, w, h, AV_PIX_FMT_BGR24, 32) < 0) {
    Why = "out of memory for a frame of " + std::to_string(w) + " x " + std::to_string(h);
    return false;
  }
  const bool converted = sws_scale(F->Scaler, frame->data, frame->linesize, 0, h, rows, pitch) == h;
  if (converted) {
    const size_t row = size_t(w) * 3;
    BGR->resize(row * size_t(h));
    for (int y = 0; y < h; ++y)
      std::memcpy(BGR->data() + size_t(y) * row, rows[0] + size_t(y) * size_t(pitch[0]), row);
  } else {
    Why = "the frame cannot be converted";
  }
  av_freep(&rows[0]);
  return converted;
}

} // namespace iemedia
