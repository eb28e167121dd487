#include "pyramid/computed_level.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <vector>

#include "channels/channel_rows_simd.h"
#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "base/parallel_for.h"
#include "base/uninitialized_allocator.h"
#include "pyramid/cell_means_simd.h"

namespace zelnor {

namespace {

// Work rows of one band: the lightness rows the band's gradients read and
// the full-resolution rows of every channel of the band. When the lightness
// is a channel, the band's own lightness rows are that channel's rows (so
// they need no copy) and only the rows above and below it are apart.
struct BandBuffer {
    int32_t cols = 0;
    int32_t shrink = 0;
    int32_t first_row = 0;             // image row of the band's row 0
    bool lightness_kept = false;       // channel 0 is the lightness
    int32_t lightness_first = 0;       // image row of lightness row 0
    // Left unset when sized: every row is written before it is read.
    UninitializedVector<double> lightness;  // lightness rows, cols each
    UninitializedVector<double> channels;   // channel c, band row l at (c*shrink + l)*cols

    double* lightness_row(int32_t image_row) {
        const int32_t l = image_row - first_row;
        if (lightness_kept && l >= 0 && l < shrink) return channel_row(shrink, 0, l);
        return lightness.data() + static_cast<size_t>(image_row - lightness_first) * cols;
    }
    double* channel_row(int32_t shrink, int32_t c, int32_t l) {
        return channels.data() + (static_cast<size_t>(c) * shrink + l) * cols;
    }
};

// The gradient of image row i equals the interior row nearest to it (rows 0
// and rows-1 copy rows 1 and rows-2), with columns 0 and cols-1 copying
// columns 1 and cols-2.
// The most work rows a thread keeps between pieces: 4 MB, a band of the
// usual layout on a frame about 11000 pixels wide.
constexpr size_t kKeptBandDoubles = size_t{1} << 19;

int32_t gradient_source_row(int32_t i, int32_t rows) { return std::clamp(i, 1, rows - 2); }

void compute_band(const ChannelLayout& layout, const ChannelTables& tables, const cv::Mat& image,
                  int32_t shrink, int32_t band, BandBuffer& buffer, MatrixStack& result) {
    const int32_t rows = image.rows;
    const int32_t cols = image.cols;
    const int32_t color_count = layout.color_channel_count;
    const int32_t n = layout.orientation_channel_count;
    const int32_t channel_count = layout.channel_count;
    const int32_t first_row = band * shrink;
    const bool has_interior = rows >= 3 && cols >= 3;

    // Every row of the band is written below (the gradient rows densely,
    // zeros included), except the gradient channels of a frame without
    // interior pixels, which stay zero.
    if (!has_interior) std::fill(buffer.channels.begin(), buffer.channels.end(), 0.0);
    // Lightness rows read by this band: its own rows for the colour channels
    // and the neighbours of the interior rows its gradients come from.
    int32_t lightness_first = first_row;
    int32_t lightness_last = first_row + shrink - 1;
    if (has_interior) {
        lightness_first = std::min(lightness_first, gradient_source_row(first_row, rows) - 1);
        lightness_last = std::max(lightness_last, gradient_source_row(first_row + shrink - 1, rows) + 1);
    }
    buffer.lightness_first = lightness_first;
    buffer.first_row = first_row;
    buffer.shrink = shrink;
    buffer.lightness_kept = color_count > 0;
    for (int32_t i = lightness_first; i <= lightness_last; ++i) {
        const int32_t l = i - first_row;
        const bool in_band = l >= 0 && l < shrink;
        double* u_row = in_band && color_count > 1 ? buffer.channel_row(shrink, 1, l) : nullptr;
        double* v_row = in_band && color_count > 2 ? buffer.channel_row(shrink, 2, l) : nullptr;
        convert_row_to_luv_fast(tables, image.ptr<uint8_t>(i), cols, buffer.lightness_row(i), u_row, v_row);
    }

    if (has_interior) {
        std::vector<double*> bin_rows(static_cast<size_t>(n));
        for (int32_t l = 0; l < shrink; ++l) {
            const int32_t source = gradient_source_row(first_row + l, rows);
            double* magnitude = buffer.channel_row(shrink, color_count, l);
            for (int32_t b = 0; b < n; ++b) bin_rows[b] = buffer.channel_row(shrink, color_count + 1 + b, l);
            compute_gradient_row_dense(tables, buffer.lightness_row(source - 1), buffer.lightness_row(source),
                                       buffer.lightness_row(source + 1), cols, n, magnitude, bin_rows.data());
            for (int32_t c = color_count; c <= color_count + n; ++c) {
                double* row = buffer.channel_row(shrink, c, l);
                row[0] = row[1];
                row[cols - 1] = row[cols - 2];
            }
        }
    }

    // Cell means, summed rows of the block outside and columns inside, into
    // a sum that starts at zero, exactly as the aggregation does.
    const double block_size = static_cast<double>(shrink * shrink);
    const int32_t cols_out = cols / shrink;
    const double* rows_of_channel[4];
    for (int32_t c = 0; c < channel_count; ++c) {
        double* out = result.matrices[c]->data[band];
        int32_t done = 0;
        if (shrink == 4) {
            for (int32_t l = 0; l < 4; ++l) rows_of_channel[l] = buffer.channel_row(shrink, c, l);
            done = cell_means_of_band(rows_of_channel, shrink, cols_out, out);
        }
        for (int32_t k = done; k < cols_out; ++k) {
            double sum = 0.0;
            for (int32_t l = 0; l < shrink; ++l) {
                const double* in = buffer.channel_row(shrink, c, l) + static_cast<ptrdiff_t>(k) * shrink;
                for (int32_t m = 0; m < shrink; ++m) sum = sum + in[m];
            }
            out[k] = sum / block_size;
        }
    }
}

}  // namespace

bool aggregated_channels_serve(const ChannelLayout& layout, const cv::Mat& image, int32_t shrink) {
    const bool default_layout = layout.has_supported_color_stage() && layout.magnitude_channel_count == 1 &&
                                layout.color_channel_count >= 0 && layout.color_channel_count <= 3 &&
                                layout.channel_count ==
                                    layout.color_channel_count + 1 + layout.orientation_channel_count;
    return default_layout && shrink > 1 && image.rows / shrink >= 1 && image.cols / shrink >= 1;
}

MatrixStackPtr allocate_aggregated_channels(const ChannelLayout& layout, const cv::Mat& image, int32_t shrink) {
    return make_matrix_stack_for_overwrite(layout.channel_count, image.rows / shrink, image.cols / shrink);
}

void compute_aggregated_bands(const ChannelLayout& layout, const ChannelTables& tables, const cv::Mat& image,
                              int32_t shrink, int32_t first_band, int32_t end_band, MatrixStack& result) {
    // Each thread keeps its work rows from piece to piece and frame to frame
    // (up to kKeptBandDoubles), so that they stay in its cache and are not
    // allocated again for every few bands.
    thread_local BandBuffer kept;
    BandBuffer local;
    const size_t lightness_size = static_cast<size_t>(shrink + 2) * image.cols;
    const size_t channels_size = static_cast<size_t>(layout.channel_count) * shrink * image.cols;
    BandBuffer& buffer = lightness_size + channels_size <= kKeptBandDoubles ? kept : local;
    buffer.cols = image.cols;
    buffer.lightness.resize(lightness_size);
    buffer.channels.resize(channels_size);
    for (int32_t band = first_band; band < end_band; ++band) {
        compute_band(layout, tables, image, shrink, band, buffer, result);
    }
}

MatrixStackPtr compute_aggregated_channels(const ChannelLayout& layout, const ChannelTables& tables,
                                           const cv::Mat& image, int32_t shrink, int32_t thread_count) {
    if (!aggregated_channels_serve(layout, image, shrink)) return nullptr;
    MatrixStackPtr result = allocate_aggregated_channels(layout, image, shrink);
    parallel_for_rows(image.rows / shrink, thread_count, [&](int32_t first_band, int32_t end_band) {
        compute_aggregated_bands(layout, tables, image, shrink, first_band, end_band, *result);
    });
    return result;
}

}  // namespace zelnor
