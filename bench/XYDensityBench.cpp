// The XY plot's density pass: 1,000,000 points (clustered, as a real run's are) marked into an
// 800 x 600 plot and coloured with radius 2, against, in the same run, a peer that adds each
// hit's 5 x 5 square into a plain count array. Prints the times (best of five) and the ratio.
// Aim: under 50 ms, at most 1.5 times the peer.
#include "logprog/graphs/XYPlotModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace qyr;

namespace {

constexpr int Points = 1000000;
constexpr int Radius = 2;

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace

int main()
{
    const graphs::XYFrame frame{40, 40, 840, 640};
    std::mt19937 random(3);
    std::normal_distribution<double> x(440, 120), y(340, 90);
    std::vector<std::pair<int32_t, int32_t>> hits;
    hits.reserve(Points);
    while (int(hits.size()) < Points) {
        const auto px = int32_t(std::lround(x(random))), py = int32_t(std::lround(y(random)));
        if (px > frame.Left && px < frame.Right && py > frame.Top && py < frame.Bottom)
            hits.emplace_back(px, py);
    }
    double ours = 1e300, peer = 1e300;
    size_t drawn = 0;
    int64_t peerSum = 0;
    const int w = frame.Width() + 1, h = frame.Height() + 1;
    // Both keep their memory between rounds, as a plot drawn again does.
    graphs::XYHitGrid grid(frame);
    graphs::XYPicture picture;
    std::vector<int32_t> counts;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        grid.Reset(frame);
        for (const auto& [px, py] : hits)
            grid.Hit(px, py);
        grid.Pass(graphs::XYPointDensity, Radius, 0, 0, picture);
        ours = std::min(ours, Millis(start));
        drawn = picture.Points.size();

        start = std::chrono::steady_clock::now();
        counts.assign(size_t(w) * size_t(h), 0);
        for (const auto& [px, py] : hits) {
            const int c = px - frame.Left, r = py - frame.Top;
            for (int cc = std::max(0, c - Radius); cc <= std::min(w - 1, c + Radius); ++cc)
                for (int rr = std::max(0, r - Radius); rr <= std::min(h - 1, r + Radius); ++rr)
                    ++counts[size_t(cc) * size_t(h) + size_t(rr)];
        }
        peer = std::min(peer, Millis(start));
        peerSum = 0;
        for (int32_t v : counts)
            peerSum += v;
    }
    if (drawn == 0 || peerSum <= 0) {
        std::fprintf(stderr, "bench_xy_density: nothing drawn\n");
        return 1;
    }
    std::printf("density plot of %d points, radius %d, into 800 x 600 (%zu pixels marked):\n",
                Points, Radius, drawn);
    std::printf("  XYHitGrid hits and density pass     %9.3f ms (aim: under 50)\n", ours);
    std::printf("  peer: (2r+1)^2 square per hit added %9.3f ms\n", peer);
    std::printf("  ratio                               %9.2f (aim: at most 1.5)\n", ours / peer);
    return 0;
}
