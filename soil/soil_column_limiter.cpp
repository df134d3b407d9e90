// Soil column: the limiter of the flux between two layers.
#include <bit>
#include <cmath>
#include <cstdint>

#include "soil/soil_column.h"

namespace tarnu {

namespace {

// A content of the form c0 + c1 * share [-], with the share s of the flux kept.
struct LinearContent {
  LinearContent(double c0_, double c1_) : c0(c0_), c1(c1_), perContent(1.0 / c1_) {}
  double c0;
  double c1;
  double perContent;  // 1 / c1
};

// The suction table of one layer as pieces linear in the water content
// (SoilType::SuctionPieceFrom numbers them).
struct SuctionPieces {
  const std::array<double, kSoilTableSize>& theta;
  const std::array<double, kSoilTableSize>& slope;

  // Change of the suction per unit of content on piece j [m].
  double slopeOf(int j) const {
    return j >= 2 && j <= kSoilTablePoints ? slope[static_cast<std::size_t>(j)] : 0.0;
  }
  // The next piece of non-zero width towards wetter (up) or drier contents.
  bool flat(int j) const {
    return !(theta[static_cast<std::size_t>(j) - 1] > theta[static_cast<std::size_t>(j)]);
  }
  int wetter(int j) const {
    --j;
    while (j >= 2 && flat(j)) --j;
    return j;
  }
  int drier(int j) const {
    ++j;
    while (j <= kSoilTablePoints && flat(j)) ++j;
    return j;
  }
  // The share at which a content leaves piece j as the share falls from s
  // (s itself where it lies on the piece's end); 0 where it stays on the piece.
  double exitShare(int j, const LinearContent& c, double s) const {
    double bound = 0.0;
    if (c.c1 < 0.0) {  // wetter as the share falls
      if (j <= 1) return 0.0;
      bound = theta[static_cast<std::size_t>(j) - 1];
    } else if (c.c1 > 0.0) {  // drier as the share falls
      if (j > kSoilTablePoints) return 0.0;
      bound = theta[static_cast<std::size_t>(j)];
    } else {
      return 0.0;
    }
    const double at = (bound - c.c0) * c.perContent;
    return at > 0.0 ? (at < s ? at : s) : 0.0;
  }
};

constexpr int kShareBits = 52;  // shares as integers of 2^-52
constexpr double kShareUnit = 4503599627370496.0;  // 2^52
constexpr int kLimitFluxWalkedPasses = 40;

// The share the bisection stops at, from the range of shares [lo, hi] over
// which the heads meet: the first midpoint its halving steps reach inside the
// range is the one with the fewest binary digits there. 0 when it has more
// than kLimitFluxWalkedPasses (or the range is empty): ranges that narrow or
// that close to no flux lie within the rounding of the walk, and the passes
// decide them.
std::uint64_t coarsestShareIn(double lo, double hi) {
  if (!(lo <= hi)) return 0;
  const double l = std::ceil(lo * kShareUnit);
  const double h = std::floor(hi * kShareUnit);
  const std::uint64_t top = (std::uint64_t{1} << kShareBits) - 1;
  const std::uint64_t a = l < 1.0 ? 1 : static_cast<std::uint64_t>(l);
  const std::uint64_t b = h > static_cast<double>(top) ? top : h < 0.0 ? 0 : static_cast<std::uint64_t>(h);
  if (a > b) return 0;
  // Above the highest bit where a - 1 and b differ, every share of the range
  // has b's digits; that bit set and nothing below it is inside the range.
  const int p = 63 - std::countl_zero((a - 1) ^ b);
  const std::uint64_t y = (b >> p) << p;
  return kShareBits - std::countr_zero(y) <= kLimitFluxWalkedPasses ? y : 0;
}

}  // namespace

float LimitFlux(SoilColumnView& v, int l, double dt) {
  const SoilType& soil = *v.soil;
  const std::size_t ul = static_cast<std::size_t>(l);
  const double dzA = static_cast<double>(v.z[l - 1]) - v.z[l];
  const double dzB = static_cast<double>(v.z[l]) - v.z[l + 1];
  const double midA = (static_cast<double>(v.z[l - 1]) + v.z[l]) / 2.0;
  const double midB = (static_cast<double>(v.z[l]) + v.z[l + 1]) / 2.0;
  const double qAbove = v.q[l - 1];
  const double qBelow = v.q[l + 1];
  const double iBelow = v.interflow[l + 1];
  const double theta0A = v.theta0[l];
  const double theta0B = v.theta0[l + 1];
  const double thetaSat = soil.theta_sat[ul];
  double q = v.q[l];
  double interflow = v.interflow[l];
  // The flux overshoots when the heads after the step would lie the other way
  // round; between level heads (as below the table) it never does, and a flux
  // there that does not rise into the layer keeps what it is.
  const bool falling = v.h[l] > v.h[l + 1];
  const bool rising = v.h[l] < v.h[l + 1];
  if (!falling && !rising && !(q > 0.0)) return v.q[l];

  double ta = (q - interflow - qAbove) * dt / dzA + theta0A;
  if (ta > thetaSat && q > 0.0) {
    // Water rising into a layer that cannot hold it.
    const double f = std::fabs((thetaSat - theta0A) * dzA / dt) / q;
    q = f >= 1.0 ? 0.0 : f * q;
    ta = (q - interflow - qAbove) * dt / dzA + theta0A;
  }
  if (!falling && !rising) return static_cast<float>(q);
  // The heads after the step, both through the table of layer l.
  double tb = (qBelow - iBelow - q) * dt / dzB + theta0B;
  // The contents after the step move little from round to round, and the
  // bisection's less and less: each look-up walks from the table interval of
  // the one before.
  int& hintA = v.hints[l].limitUpper;
  int& hintB = v.hints[l].limitLower;
  double ha = midA - soil.GetSuctionAtWaterContentFrom(l, ta, hintA);
  double hb = midB - soil.GetSuctionAtWaterContentFrom(l, tb, hintB);
  auto overshoots = [falling, rising](double a, double b) {
    return (falling & (b > a + kFluxHeadTolerance)) | (rising & (b < a - kFluxHeadTolerance));
  };
  if (!overshoots(ha, hb)) return static_cast<float>(q);

  const double q0 = q;
  const double i0 = interflow;
  const bool upperRises = q0 - i0 >= 0.0;  // the upper head rises with the share
  const bool lowerRises = q0 <= 0.0;       // the lower head rises with the share
  // Where the heads part further the more of the flux is kept (the two
  // contents moving against each other, as the head difference would have
  // them), the passes search a range of shares: from the least share at which
  // the heads meet within the tolerance to the largest at which they do not
  // overshoot. Both heads are linear in the share between the points of the
  // table, so walking the table's pieces down from the whole flux finds that
  // range, and with it the share the passes stop at and the path they take
  // there, with no look-up on the way; one pair of look-ups at that share
  // confirms it (and makes the bound below needless: the heads meet at a
  // share above the smallest). Anything else (no such range, or a
  // confirmation that fails by the rounding at its ends) goes on below.
  if (falling ? (!upperRises && lowerRises) : (upperRises && !lowerRises)) {
    const SoilLayerTables& tab = soil.layerTables[ul];
    const SuctionPieces pieces{tab.thetaForSuction, tab.suctionSlope};
    const LinearContent a{theta0A - qAbove * dt / dzA, (q0 - i0) * dt / dzA};
    const LinearContent b{(qBelow - iBelow) * dt / dzB + theta0B, -q0 * dt / dzB};
    const double sign = falling ? 1.0 : -1.0;
    // u: how far the heads overshoot [m]; it rises with the share.
    double s = 1.0;
    double u = sign * (hb - ha);
    int hA = hintA;
    int hB = hintB;
    int jA = soil.SuctionPieceFrom(l, ta, hA);
    int jB = soil.SuctionPieceFrom(l, tb, hB);
    double sHi = -1.0;
    double sLo = -1.0;
    for (int piece = 0; piece < kLimitFluxWalkPieces && jA > 0 && jB > 0; ++piece) {
      const double c1 = sign * (pieces.slopeOf(jA) * a.c1 - pieces.slopeOf(jB) * b.c1);
      const double exitA = pieces.exitShare(jA, a, s);
      const double exitB = pieces.exitShare(jB, b, s);
      const double sEnd = exitA > exitB ? exitA : exitB;
      const double uEnd = u + c1 * (sEnd - s);
      if (sHi < 0.0 && uEnd <= kFluxHeadTolerance) sHi = s + (kFluxHeadTolerance - u) / c1;
      if (sHi >= 0.0 && uEnd <= -kFluxHeadTolerance) {
        sLo = s + (-kFluxHeadTolerance - u) / c1;
        break;
      }
      if (sEnd <= 0.0) {
        if (sHi >= 0.0) sLo = 0.0;
        break;
      }
      if (exitA == sEnd) jA = a.c1 < 0.0 ? pieces.wetter(jA) : pieces.drier(jA);
      if (exitB == sEnd) jB = b.c1 < 0.0 ? pieces.wetter(jB) : pieces.drier(jB);
      s = sEnd;
      u = uEnd;
    }
    const std::uint64_t stop = sLo >= 0.0 ? coarsestShareIn(sLo, sHi) : 0;
    if (stop != 0) {
      // The passes' own steps to that share, so that flux and interflow are
      // the sums they form.
      const int passes = kShareBits - std::countr_zero(stop);
      double qs = q0;
      double is = i0;
      double step = 0.5;
      double direction = -1.0;
      std::uint64_t at = std::uint64_t{1} << kShareBits;
      for (int pass = 1; pass <= passes; ++pass) {
        qs += q0 * step * direction;
        is += i0 * step * direction;
        step *= 0.5;
        const std::uint64_t move = std::uint64_t{1} << (kShareBits - pass);
        at = direction < 0.0 ? at - move : at + move;
        direction = at > stop ? -1.0 : 1.0;
      }
      ta = (qs - is - qAbove) * dt / dzA + theta0A;
      tb = (qBelow - iBelow - qs) * dt / dzB + theta0B;
      ha = midA - soil.GetSuctionAtWaterContentFrom(l, ta, hintA);
      hb = midB - soil.GetSuctionAtWaterContentFrom(l, tb, hintB);
      if (!overshoots(ha, hb) && std::fabs(hb - ha) <= kFluxHeadTolerance) {
        v.limitFluxPasses += passes;
        v.interflow[l] = is;
        return static_cast<float>(qs);
      }
    }
  }

  // With the share s of the flux kept, the upper content moves one way (with
  // q0 - i0) and the lower one the other way or the same (with -q0), and each
  // head with its content. Over the shares the passes try (the smallest share
  // up to a half) each head lies between its values at the two ends of that
  // range, so the heads' difference is bounded by those four. If even the
  // bound overshoots clearly (by more than any rounding of the look-ups), every
  // pass steps back, and the passes end there: q0 and i0 halved at each of
  // them, exactly. Where both heads are least favourable at the smallest share
  // (the contents moving one way), two look-ups decide.
  {
    const double sSmall = kLimitFluxSmallestShare;
    // Falling: the lower head at its lowest, the upper at its highest; rising the other way round.
    const double sA = (falling == upperRises) ? 0.5 : sSmall;
    const double sB = (falling == lowerRises) ? sSmall : 0.5;
    auto headAt = [&](bool upper, double share) {
      const double qs = q0 * share;
      int hint = upper ? hintA : hintB;
      const double t = upper ? ((qs - i0 * share) - qAbove) * dt / dzA + theta0A
                             : (qBelow - iBelow - qs) * dt / dzB + theta0B;
      return (upper ? midA : midB) - soil.GetSuctionAtWaterContentFrom(l, t, hint);
    };
    const double haBound = headAt(true, sA);
    const double hbBound = headAt(false, sB);
    constexpr double clear = kFluxHeadTolerance + kLimitFluxRoundingMargin;
    if ((falling && hbBound > haBound + clear) || (rising && hbBound < haBound - clear)) {
      v.limitFluxPasses += kLimitFluxMaxPasses;
      v.interflow[l] = i0 * sSmall;
      return static_cast<float>(q0 * sSmall);
    }
  }

  // Bisection towards the largest flux that does not overshoot: each pass steps
  // back while the flux overshoots and forward while it does not.
  double step = 0.5;
  double direction = -1.0;
  int pass = 1;
  for (; pass <= kLimitFluxMaxPasses; ++pass) {
    q += q0 * step * direction;
    interflow += i0 * step * direction;
    step *= 0.5;
    ta = (q - interflow - qAbove) * dt / dzA + theta0A;
    tb = (qBelow - iBelow - q) * dt / dzB + theta0B;
    ha = midA - soil.GetSuctionAtWaterContentFrom(l, ta, hintA);
    hb = midB - soil.GetSuctionAtWaterContentFrom(l, tb, hintB);
    const bool now = overshoots(ha, hb);
    if (!now && std::fabs(hb - ha) <= kFluxHeadTolerance) break;
    direction = now ? -1.0 : 1.0;
  }
  v.limitFluxPasses += pass > kLimitFluxMaxPasses ? kLimitFluxMaxPasses : pass;
  v.interflow[l] = interflow;
  return static_cast<float>(q);
}

}  // namespace tarnu
