// Resamples one board frame's sound (YM2151 at 54,687.5 Hz, the ADPCM chips
// at 30,303 Hz) to the host rate by linear interpolation, mixes it with fixed
// gains, soft-clips and converts to 16-bit stereo.
#include "board/mixer.h"

#include <algorithm>

#include "board/board.h"
#include "board/machine_state.h"

double mix_carry;

namespace {

constexpr float kYmGain = 0.8f;
constexpr float kAdpcmGain = 0.3f;
constexpr float kMixGain = 0.5f;
constexpr float kClipKnee = 0.75f;

// Above the knee the curve bends towards +-1 and never reaches it.
float soft_clip(float y) {
    if (y > kClipKnee) return kClipKnee + (y - kClipKnee) / ((y - kClipKnee) * 4.0f + 1.0f);
    if (y < -kClipKnee) return (y + kClipKnee) / (1.0f - (y + kClipKnee) * 4.0f) - kClipKnee;
    return y;
}

int16_t to_pcm(float y) {
    if (y > 1.0f) return 32767;
    if (y < -1.0f) return -32767;
    return int16_t(y * 32767.0f);
}

// Linear interpolation at position pos (0 <= pos < len) of a stream.
float interpolate(const float* s, int len, double pos) {
    const int o = int(pos);
    const int o1 = o + 1 < len ? o + 1 : o;
    const float f = float(pos - o);
    return (s[o1] - s[o]) * f + s[o];
}

}  // namespace

int board_render_audio(AudioFrame* out, int max_frames, int host_rate) {
    if (host_rate <= 0) return 0;
    const double t = host_rate / kFrameRate + mix_carry;
    const int n = int(t);
    // Frames cut off by max_frames are dropped, not carried.
    mix_carry = t - n;
    const int count = std::min(n, max_frames);
    if (count <= 0) return 0;

    // The counts come from the scheduler; bounding them keeps reads inside the buffers.
    const int d = std::clamp(ym_frame_samples, 0, int(sizeof ym_left / sizeof ym_left[0]));
    const int e = std::clamp(adpcm_frame_samples, 0, int(sizeof adpcm_out[0] / sizeof adpcm_out[0][0]));
    for (int i = 0; i < count; ++i) {
        const double x = double(i) / count;
        float sa = 0.0f;
        if (e > 0) {
            const double a = x * e;
            sa = (interpolate(adpcm_out[0], e, a) + interpolate(adpcm_out[1], e, a)) * kAdpcmGain;
        }
        float left, right;
        if (d > 0) {
            const double m = d * x;
            left = (interpolate(ym_left, d, m) * kYmGain + sa) * kMixGain;
            right = (interpolate(ym_right, d, m) * kYmGain + sa) * kMixGain;
        } else {
            left = right = (0.0f + sa) * kMixGain;
        }
        out[i].left = to_pcm(soft_clip(left));
        out[i].right = to_pcm(soft_clip(right));
    }
    return count;
}
