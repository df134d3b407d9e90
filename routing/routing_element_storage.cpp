// The routing element's block of the state file: channel queues, sub-channel
// outflows and flood-plain shares, river records and reservoir states.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "framework/errors.h"
#include "framework/hydro_types.h"
#include "framework/state_block.h"
#include "framework/state_file.h"
#include "framework/table_lines.h"
#include "routing/route_kernels.h"
#include "routing/routing_element.h"

namespace tarnu {

namespace {

// Sub-basin indexes of tributary channel c in the order of the block: its '&' members, then its own.
std::vector<int> channelSubbasins(const routingclass& r, int c) {
  std::vector<int> p;
  for (int code : r.subTributaries[static_cast<std::size_t>(c)]) p.push_back(r.subbasinIndex(code));
  p.push_back(r.subbasinIndex(r.channelCode[static_cast<std::size_t>(c)]));
  return p;
}

// The label of a value in a message: `format` filled with the indexes.
template <class... Index>
std::string label(const char* format, Index... index) {
  char text[128];
  std::snprintf(text, sizeof text, format, index...);
  return text;
}

// How many times its table's top discharge held over its storage constant a
// channel storage may hold, and its capacity a reservoir, as read from a state
// file: far more than a flood leaves, far less than a value no basin holds.
constexpr double kChannelStoreMargin = 100.0;
constexpr double kReservoirVolumeMargin = 10.0;

// The most water a linear storage of channel table w with factor e [-] holds
// [mm per step, as the slot values]: the top discharge of the table held over
// the storage constant (at least one step), times the margin, and never less
// than a sub-basin store holds (a table may end below the floods it routes).
double mostChannelStoreWater(const WQTable& w, double e) {
  if (e >= 1.0) return HUGE_VAL;
  const double top = w.qMm.empty() ? 0.0 : *std::max_element(w.qMm.begin(), w.qMm.end());
  return std::max(kMostSubbasinStoreWater, kChannelStoreMargin * top * std::max(1.0, linearStoreWater(1.0, e)));
}

// The most water [m3] a reservoir holds: its capacity or its lake's largest
// volume, times the margin; no bound without either.
double mostReservoirVolume(const SP_class& sp) {
  double most = sp.capacity;
  for (double v : sp.lakeVolume) most = std::max(most, v);
  return most > 0.0 ? kReservoirVolumeMargin * most : HUGE_VAL;
}

// Label of the line that holds a sub-channel's queue end and storage
// contents; a block written before they were kept has no such line.
constexpr const char* kStoresLabel = "subChannelEnd and storages";

// Reads the element block, counting the lines it skips for the messages.
class BlockReader {
public:
  BlockReader(std::FILE* f, std::ostream& out, const std::string& path) : f_(f), out_(out), path_(path) {}

  // A whole number; a fraction or another word stops the run with the label.
  int readInt(const std::string& label) {
    int v = 0;
    if (!readStateWholeNumber(out_, f_, label, v)) fail("error reading storage content in file ", lines_ + 1);
    return v;
  }
  float readFloat() {
    float v = 0.0f;
    if (std::fscanf(f_, "%f", &v) != 1) fail("error reading storage content in file ", lines_ + 1);
    return v;
  }
  double readDouble() {
    double v = 0.0;
    if (std::fscanf(f_, "%lf", &v) != 1) fail("error reading storage content in file ", lines_ + 1);
    return v;
  }
  // A value of the state: a number, and not below 0 where it is an amount of
  // water (the routing never leaves less); `label` names it in the message.
  // `most`: the most its store holds.
  template <class Value = double, class Label>
  Value readState(bool water, Label&& label, double most = HUGE_VAL) {
    Value v{};
    if constexpr (std::is_same_v<Value, float>)
      v = readFloat();
    else
      v = readDouble();
    checkState(v, water, label, most);
    return v;
  }
  template <class Label>
  void checkState(double v, bool water, Label&& label, double most = HUGE_VAL) {
    if (!std::isfinite(v) || (water && v < 0.0) || v > most) checkStateValue(out_, label(), v, water, most);
  }
  void skipLine() {
    skipStateLine(f_);
    ++lines_;
  }
  int lines() const { return lines_; }
  // The next line when it contains marker (the file then stands behind it);
  // otherwise the file stays where it was and the result is empty.
  std::string lineWith(const char* marker) {
    const long at = std::ftell(f_);
    std::string line;
    for (int ch = std::fgetc(f_); ch != EOF && ch != '\n'; ch = std::fgetc(f_)) line.push_back(static_cast<char>(ch));
    if (line.find(marker) != std::string::npos) {
      ++lines_;
      return line;
    }
    std::fseek(f_, at, SEEK_SET);
    return {};
  }
  // How many numbers stand before the next '(' (the next label), the file
  // staying where it is.
  int numbersBeforeLabel() {
    const long at = std::ftell(f_);
    int count = 0;
    bool inNumber = false;
    for (int ch = std::fgetc(f_); ch != EOF && ch != '('; ch = std::fgetc(f_)) {
      const bool blank = std::isspace(ch) != 0;
      if (!blank && !inNumber) ++count;
      inNumber = !blank;
    }
    std::fseek(f_, at, SEEK_SET);
    return count;
  }
  [[noreturn]] void fail(const char* what, int position) {
    out_ << what << path_ << " (position " << position << ")\n";
    throwCode(kErrStateFileContent);
  }

private:
  std::FILE* f_;
  std::ostream& out_;
  const std::string& path_;
  int lines_ = 0;
};

}  // namespace

void routingclass::writeSubChannelLines(std::FILE* f, int c, int label) const {
  const WQTable& w = wqtab[static_cast<std::size_t>(c)];
  const int n = static_cast<int>(w.subChannelCount);
  for (int b = 1; b <= n; ++b) {
    for (int l = 1; l <= subIntervals; ++l) writeStateNumber(f, w.Qaus[b][l]);
    std::fprintf(f, " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])\n", label, b, subIntervals);
    writeStateNumber(f, w.qvzuq[static_cast<std::size_t>(b)]);
    std::fprintf(f, "(wqtab[local tributary %d].qvzuq[subchannel %d])\n", label, b);
    // The queue end and what each linear storage holds: a run continued from
    // them goes on as the whole run.
    const SubChannelStores& st = w.stores;
    std::fprintf(f, "%d ", w.subChannelEnd[static_cast<std::size_t>(b)]);
    for (int l = 1; l <= subIntervals; ++l) writeStateNumber(f, st.main[st.at(0, b, l)]);
    for (int l = 1; l <= subIntervals; ++l) writeStateNumber(f, st.flood[st.at(0, b, l)]);
    std::fprintf(f, " (wqtab[local tributary %d].%s[subchannel %d]: main channel 1..%d, flood plain 1..%d)\n", label,
                 kStoresLabel, b, subIntervals, subIntervals);
    for (int t = 1; t <= tracerCount; ++t) {
      for (int l = 1; l <= subIntervals; ++l) writeStateNumber(f, st.main[st.at(t, b, l)]);
      for (int l = 1; l <= subIntervals; ++l) writeStateNumber(f, st.flood[st.at(t, b, l)]);
      std::fprintf(f, " (wqtab[local tributary %d].tracer %d in the storages[subchannel %d])\n", label, t, b);
    }
  }
}

void routingclass::WriteRoutingState(std::FILE* f) const {
  const int T = tracerCount;
  const int S = subIntervals;
  const FlowArrays& queues = *flowArrays;
  const auto writeValues = [&](int t, int column, int length) {
    const std::vector<float>& q = queues[static_cast<std::size_t>(t)][static_cast<std::size_t>(column)];
    for (int i = 1; i <= length; ++i) {
      writeStateNumber(f, q[static_cast<std::size_t>(i)]);
      if (i % 10 == 0) std::fputc('\n', f);
    }
  };

  std::fprintf(f, "%d (routing subbasin with tributaries", tgCode);
  for (int c = 1; c <= nOL; ++c) std::fprintf(f, " %d", channelCode[static_cast<std::size_t>(c)]);
  std::fputc('\n', f);

  for (int c = 1; c <= nOL + nSUMTRIB; ++c) {
    const int length = S + wqtab[static_cast<std::size_t>(c)].storageElements;
    for (int p : channelSubbasins(*this, c)) {
      for (int t = 0; t <= T; ++t) {
        std::fprintf(f, "%d %d (tracer/flow index and tributary subbasin)\n", t, p);
        writeValues(t, p, length);
        std::fputc('\n', f);
      }
      writeSubChannelLines(f, c, c);
      if (riverflowTable != nullptr) {
        const RiverflowRecord& rec = riverflowTable[p];
        for (int t = 0; t <= T; ++t) writeStateNumber(f, rec.flow_mm[t]);
        std::fprintf(f, "(riverflow_table[%d].flow_mm[%d])\n", p, T + 1);
        writeStateNumber(f, rec.flowm3s);
        writeStateNumber(f, rec.speed);
        std::fprintf(f, "(riverflow_table[%d].flowm3s/speed\n", p);
      }
    }
  }

  for (int k = 1; k <= nZL; ++k) {
    const int c = nOL + nSUMTRIB + k;
    const int p = subbasinCount + zlCode[static_cast<std::size_t>(k)];
    const int length = S + wqtab[static_cast<std::size_t>(c)].storageElements;
    for (int t = 0; t <= T; ++t) {
      std::fprintf(f, "%d %d (tracer/flow index and external inflow)\n", t, p);
      writeValues(t, p, length);
    }
    std::fputc('\n', f);
    // The inflow's own channel, labelled with its position among the inflows.
    writeSubChannelLines(f, c, k);
  }

  std::fprintf(f, "%d (number of reservoirs)\n", nSP);
  for (int m = 1; m <= nSP; ++m) {
    const SP_class& sp = *reservoirs[static_cast<std::size_t>(m)];
    for (int t = 0; t <= T; ++t) writeStateNumber(f, sp.reservoirState[static_cast<std::size_t>(t)]);
    std::fprintf(f, " (reservoir %d)\n", m);
  }
  std::fputs("\n\n", f);
}

void routingclass::ReadRoutingState(std::FILE* f, const std::string& path) {
  BlockReader in(f, console(), path);
  const int T = tracerCount;
  const int S = subIntervals;
  FlowArrays& queues = *flowArrays;

  const int code = in.readInt("routing subbasin code");
  in.skipLine();
  if (code != tgCode) in.fail("error reading subbasin code in file ", 1);

  // A block written before the delays kept their part of a sub-interval has
  // shorter sub-channel segments (no slot for that part) where a channel has
  // such parts: its queues are told by their length and moved segment by
  // segment into the longer ones; oldSegment is then their segment length, else 0.
  int oldSegment = 0;
  const auto readQueues = [&](int p, int c) {
    const WQTable& w = wqtab[static_cast<std::size_t>(c)];
    const int n = static_cast<int>(w.subChannelCount);
    const int length = S + w.storageElements;
    const int cutSegment = w.cutLargestDelta() + S;
    const int cutLength = S + cutSegment * n;
    oldSegment = 0;
    for (int t = 0; t <= T; ++t) {
      const int t1 = in.readInt(label("tracer/flow index of flowArrays[%d][%d]", t, p));
      const int p1 = in.readInt(label("tributary index of flowArrays[%d][%d]", t, p));
      in.skipLine();
      if (t1 != t) in.fail("error reading tracer code in file ", in.lines());
      if (p1 != p) in.fail("error reading tributary index in file ", in.lines());
      if (t == 0 && cutLength != length) {
        // The queue is followed by the next row's header (two numbers) or the first outflow line (S).
        const int found = in.numbersBeforeLabel() - (T > 0 ? 2 : S);
        if (found == cutLength)
          oldSegment = cutSegment;
        else if (found != length)
          in.fail("error reading storage content in file ", in.lines() + 1);
      }
      std::vector<float>& q = queues[static_cast<std::size_t>(t)][static_cast<std::size_t>(p)];
      const auto value = [&](int i) {
        return in.readState<float>(t == 0, [&] { return label("flowArrays[%d][%d][%d]", t, p, i); });
      };
      if (oldSegment == 0) {
        for (int i = 1; i <= length; ++i) q[static_cast<std::size_t>(i)] = value(i);
        continue;
      }
      std::fill(q.begin(), q.end(), 0.0f);
      const int segment = w.segmentLength(S);
      for (int i = 1; i <= cutLength; ++i) {
        const float v = value(i);
        const int k = (i - 1) / cutSegment;  // sub-channel k + 1; the last S entry slots hold no water
        if (k < n) q[static_cast<std::size_t>(i + k * (segment - cutSegment))] = v;
      }
    }
  };
  // Channels whose storages come from their outflows: the block was written
  // before the storages were kept.
  std::vector<int> fromOutflows;
  const auto readSubChannels = [&](int c) {
    WQTable& w = wqtab[static_cast<std::size_t>(c)];
    SubChannelStores& st = w.stores;
    const int n = static_cast<int>(w.subChannelCount);
    const int L = w.segmentLength(S);
    const double mostMain = mostChannelStoreWater(w, channel[static_cast<std::size_t>(c)].kh);
    const double mostFlood = mostChannelStoreWater(w, channel[static_cast<std::size_t>(c)].kv);
    for (int b = 1; b <= n; ++b) {
      for (int l = 1; l <= S; ++l)
        w.Qaus[b][l] = in.readState<float>(true, [&] { return label("wqtab[%d].Qaus[subchannel %d][%d]", c, b, l); });
      in.skipLine();
      w.qvzuq[static_cast<std::size_t>(b)] =
          in.readState<float>(false, [&] { return label("wqtab[%d].qvzuq[subchannel %d]", c, b); });
      in.skipLine();
      const std::string line = in.lineWith(kStoresLabel);
      if (line.empty()) {
        if (std::find(fromOutflows.begin(), fromOutflows.end(), c) == fromOutflows.end()) fromOutflows.push_back(c);
        continue;
      }
      std::istringstream values(line);
      std::string endWord;
      int end = 0;
      values >> endWord;
      if (!parseWholeInt(endWord, end))
        reportNoWholeNumber(console(), label("wqtab[%d].subChannelEnd[subchannel %d]", c, b), endWord);
      for (int l = 1; l <= S; ++l) values >> st.main[st.at(0, b, l)];
      for (int l = 1; l <= S; ++l) values >> st.flood[st.at(0, b, l)];
      const int segment = oldSegment > 0 ? oldSegment : L;
      const int base = (b - 1) * segment;
      if (!values || end < base + S || end > base + S + segment - S)
        in.fail("error reading storage content in file ", in.lines());
      end += (b - 1) * (L - segment);
      for (int l = 1; l <= S; ++l) {
        in.checkState(
            st.main[st.at(0, b, l)], true,
            [&] { return label("wqtab[%d].storages[subchannel %d]: main channel %d", c, b, l); }, mostMain);
        in.checkState(
            st.flood[st.at(0, b, l)], true,
            [&] { return label("wqtab[%d].storages[subchannel %d]: flood plain %d", c, b, l); }, mostFlood);
      }
      w.subChannelEnd[static_cast<std::size_t>(b)] = end;
      for (int t = 1; t <= T; ++t) {
        const auto tracerStore = [&] { return label("wqtab[%d].tracer %d in the storages[subchannel %d]", c, t, b); };
        for (int l = 1; l <= S; ++l) st.main[st.at(t, b, l)] = in.readState(false, tracerStore);
        for (int l = 1; l <= S; ++l) st.flood[st.at(t, b, l)] = in.readState(false, tracerStore);
        in.skipLine();
      }
    }
  };

  for (int c = 1; c <= nOL + nSUMTRIB; ++c) {
    for (int p : channelSubbasins(*this, c)) {
      readQueues(p, c);
      readSubChannels(c);
      if (riverflowTable != nullptr) {
        RiverflowRecord& rec = riverflowTable[p];
        for (int t = 0; t <= T; ++t)
          rec.flow_mm[t] = in.readState(t == 0, [&] { return label("riverflow_table[%d].flow_mm[%d]", p, t); });
        in.skipLine();
        rec.flowm3s = in.readState(true, [&] { return label("riverflow_table[%d].flowm3s", p); });
        rec.speed = in.readState(true, [&] { return label("riverflow_table[%d].speed", p); });
        in.skipLine();
      }
    }
  }

  for (int k = 1; k <= nZL; ++k) {
    const int c = nOL + nSUMTRIB + k;
    readQueues(subbasinCount + zlCode[static_cast<std::size_t>(k)], c);
    readSubChannels(c);
  }

  for (int c : fromOutflows) storesFromOutflows(c);

  const int count = in.readInt("number of reservoirs");
  in.skipLine();
  if (count != nSP) in.fail("error reading reservoir code in file ", in.lines() + 1);
  for (int m = 1; m <= nSP; ++m) {
    SP_class& sp = *reservoirs[static_cast<std::size_t>(m)];
    for (int t = 0; t <= T; ++t)
      sp.reservoirState[static_cast<std::size_t>(t)] = in.readState(
          t == 0, [&] { return label(t == 0 ? "reservoir %d: volume" : "reservoir %d: tracer %d", m, t); },
          t == 0 ? mostReservoirVolume(sp) : HUGE_VAL);
    in.skipLine();
    // A lake's water is its cells' ponds: they take the level of the volume
    // kept, so that the cells and the reservoir go on from one state.
    sp.DistributeLakeLevel(sp.reservoirState[0]);
  }
}

}  // namespace tarnu
