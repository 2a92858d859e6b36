/*
 * Tracks object and memory-block lifetimes in one registry and reports what is still alive.
 * TSafeObject's constructor and destructor call the global ProjectGarbageFinder. The registry
 * appends records to arrays bounded by separate counts and logs each event as an index into a
 * deduplicated message list. On destruction it finds the record from the end and shifts later
 * records down, so live records stay in creation order. StartSection and FinishSection must
 * alternate: FinishSection replays the section's log into the report, and the destructor appends
 * totals and writes the file.
 */
#include "custommanagers_u.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "GeneralHelpers_u.h"

// Null means no tracking, because each TSafeObject hook checks it first. Objects built while it is
// empty are never listed, and if the registry exists by the time they die, they count as destroyed
// twice.
std::unique_ptr<TGarbageFinder> ProjectGarbageFinder;

namespace {

// Limit on report lines enforced by AddToReport; lines pushed directly, such as section headers,
// still take up room toward it.
constexpr int CMaxReportLines = 1000;

// Only pads; a line already longer is left as is, which shifts every later column right.
void PadTo(std::string& line, size_t n) {
  if (line.size() < n) line.append(n - line.size(), ' ');
}

// Key for case-insensitive message lookup; bytes pass through unsigned char so tolower always gets
// a valid value.
std::string LowerCase(const std::string& s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

// Grows `capacity` by the given rule until it holds `count` entries.
template <class TRec>
void GrowTo(std::vector<TRec>& items, int count, int add) {
  while (static_cast<int>(items.size()) < count) items.resize(items.size() * 4 + static_cast<size_t>(add));
}

}  // namespace

// ---------------------------------------------------------------------------

TSafeObject::TSafeObject(const char* className) : FClassName(className) {
  if (ProjectGarbageFinder) ProjectGarbageFinder->ObjectCreated(this, FClassName);
}

TSafeObject::~TSafeObject() {
  if (ProjectGarbageFinder) ProjectGarbageFinder->ObjectDestroyed(this, FClassName);
}

void TSafeObject::SetThisObjectAsDebugging() {
  if (ProjectGarbageFinder) ProjectGarbageFinder->SetObjectDebugging(this);
}

// ---------------------------------------------------------------------------

TGarbageFinder::TGarbageFinder(const std::string& repfilename)
    : FSaveRepFileName(repfilename.empty() ? ExeDir() + "garbreport.txt" : repfilename) {}

TGarbageFinder::~TGarbageFinder() {
  try {
    WriteReportToFile();
  } catch (const std::exception& e) {
    // Shutdown must go on even when the report cannot be written.
    std::cerr << e.what() << std::endl;
  }
}

void TGarbageFinder::ObjectCreated(const void* obj, const char* className) {
  const double now = TimeOfDay();
  const uint32_t ticks = GetTickCount();
  ++FObjectsCount;
  // Only the first FObjectsCount entries are live and the rest is spare room. From an empty vector
  // the first resize gives 100000 slots, the next 500000.
  if (FObjectsCount > static_cast<int>(FObjects.size())) FObjects.resize(FObjects.size() * 4 + 100000);
  TGarbageObjectRec& rec = FObjects[static_cast<size_t>(FObjectsCount - 1)];
  rec = TGarbageObjectRec{};
  rec.obj = obj;
  rec.ClassName = className;
  rec.CreationTime = now;
  rec.CreationTimeTicks = ticks;
  // Index at creation; later removals shift records down, so it can differ from the record's
  // current index.
  rec.FirstNum = FObjectsCount - 1;
  rec.RandTag = static_cast<int32_t>(RoundToEven(Random() * 10000000));
  FObjectsSaved.push_back(obj);
  AddStringToFullLog(std::string("Class created: ") + className);
  // The log item just added sits at FFullLogCount - 1, so this assignment must follow the log
  // call.
  FObjects[static_cast<size_t>(FObjectsCount - 1)].PosInFullLog = FFullLogCount - 1;
}

void TGarbageFinder::ObjectDestroyed(const void* obj, const char* className) {
  // Searching from the newest record finds the latest entry for this address.
  const int index = FindObject(obj, FromEnd);
  if (index < 0) {
    // An address with no live record, whether already destroyed or never registered, is only
    // counted, and the log gets no entry.
    ++FTwiceDestroyedObjectsCount;
    return;
  }
  // Shifting rather than swapping keeps survivors in creation order, at a cost linear in the
  // records after the index.
  std::move(FObjects.begin() + index + 1, FObjects.begin() + FObjectsCount, FObjects.begin() + index);
  --FObjectsCount;
  AddStringToFullLog(std::string("Object destroyed: ") + className);
}

void TGarbageFinder::MemoryBlockCreated(const void* pos, int64_t bytescount) {
  ++FMemoryBlocksCount;
  // From an empty vector this makes 50000 slots, then 250000.
  GrowTo(FMemoryBlocks, FMemoryBlocksCount, 50000);
  TGarbageMemBlockRec& rec = FMemoryBlocks[static_cast<size_t>(FMemoryBlocksCount - 1)];
  rec = TGarbageMemBlockRec{};
  rec.MemMos = pos;
  rec.BytesCount = bytescount;
  AddStringToFullLog("Memory block created: " + std::to_string(bytescount) + " bytes; N " +
                     std::to_string(FMemoryBlocksCount));
  rec.PosInFullLog = FFullLogCount - 1;
  rec.Tag = FMemoryBlocksCount;
}

void TGarbageFinder::MemoryBlockDestroyed(const void* pos) {
  const int index = FindMemoryBlock(pos, FromEnd);
  if (index < 0) {
    // An unknown block adds to the same tally as unknown objects.
    ++FTwiceDestroyedObjectsCount;
    return;
  }
  std::move(FMemoryBlocks.begin() + index + 1, FMemoryBlocks.begin() + FMemoryBlocksCount,
            FMemoryBlocks.begin() + index);
  --FMemoryBlocksCount;
}

int TGarbageFinder::FindObject(const void* obj, TDirection direction) const {
  if (direction == FromBeginning) {
    for (int i = 0; i < FObjectsCount; ++i)
      if (FObjects[static_cast<size_t>(i)].obj == obj) return i;
  } else {
    for (int i = FObjectsCount - 1; i >= 0; --i)
      if (FObjects[static_cast<size_t>(i)].obj == obj) return i;
  }
  return -1;
}

int TGarbageFinder::FindMemoryBlock(const void* pos, TDirection direction) const {
  if (direction == FromBeginning) {
    for (int i = 0; i < FMemoryBlocksCount; ++i)
      if (FMemoryBlocks[static_cast<size_t>(i)].MemMos == pos) return i;
  } else {
    for (int i = FMemoryBlocksCount - 1; i >= 0; --i)
      if (FMemoryBlocks[static_cast<size_t>(i)].MemMos == pos) return i;
  }
  return -1;
}

void TGarbageFinder::SetObjectTag(const TSafeObject* obj, int newtag) {
  const int index = FindObject(obj, FromEnd);
  if (index >= 0) FObjects[static_cast<size_t>(index)].Tag = newtag;
}

void TGarbageFinder::SetObjectDebugging(const void* obj) {
  const int index = FindObject(obj, FromEnd);
  if (index >= 0) FObjects[static_cast<size_t>(index)].Debugging = true;
}

void TGarbageFinder::PlaceTag(int tag) { AddStringToFullLog("Tag placed: " + std::to_string(tag)); }

void TGarbageFinder::AddStringToFullLog(const std::string& str) { AddItemToFullLog(AddMessageToLogMessagesList(str)); }

int TGarbageFinder::AddMessageToLogMessagesList(const std::string& str) {
  // try_emplace inserts only for new lower-cased text, so messages differing only in case share
  // one index. The spelling kept in FLogMessages is the first one seen.
  const auto [it, inserted] = FLogMessagesIndex.try_emplace(LowerCase(str), static_cast<int>(FLogMessages.size()));
  if (inserted) FLogMessages.push_back(str);
  return it->second;
}

void TGarbageFinder::AddItemToFullLog(int messtypenum) {
  ++FFullLogCount;
  GrowTo(FFullLog, FFullLogCount, 50000);
  TGarbageLogItemRec& item = FFullLog[static_cast<size_t>(FFullLogCount - 1)];
  item.LogMesType = messtypenum;
  item.PostTime = TimeOfDay();
  item.PostTimeTicks = GetTickCount();
}

int TGarbageFinder::NotDebuggingObjectsCount() const {
  // Counts only the live prefix; records past FObjectsCount are stale.
  return static_cast<int>(std::count_if(FObjects.begin(), FObjects.begin() + FObjectsCount,
                                        [](const TGarbageObjectRec& r) { return !r.Debugging; }));
}

// Debugging objects are excluded, but any live memory block counts.
bool TGarbageFinder::SomeGarbageRemaining() const { return NotDebuggingObjectsCount() > 0 || FMemoryBlocksCount > 0; }

// ---------------------------------------------------------------------------

void TGarbageFinder::StartSection() {
  MY_ASSERT_MSG(!FSectionStarted, "Section must have not been already started.");
  ++FSectionsCount;
  FReport.push_back("Section N" + std::to_string(FSectionsCount) + " started.");
  // Object records and the log restart for each section, while memory blocks carry over.
  FObjectsCount = 0;
  FObjectsSaved.clear();
  FTwiceDestroyedObjectsCount = 0;
  // Log positions stored in records restart from 0 here, which FinishSection's replay relies on.
  FFullLogCount = 0;
  FSectionStarted = true;
}

std::string TGarbageFinder::ObjectLine(const TGarbageObjectRec& rec) const {
  std::string line = rec.ClassName;
  // Columns start at 30, 60, 80, 100 and, for tagged records, 110 characters.
  PadTo(line, 30);
  line += "Time: " + GetTimeString(rec.CreationTime);
  PadTo(line, 60);
  line += "TimeTicks: " + std::to_string(rec.CreationTimeTicks);
  PadTo(line, 80);
  line += "Pos in full log: " + std::to_string(rec.PosInFullLog);
  PadTo(line, 100);
  line += "First pos in array: " + std::to_string(rec.FirstNum);
  // -1 is the record default, meaning no tag was set.
  if (rec.Tag != -1) {
    PadTo(line, 110);
    line += "Tag: " + std::to_string(rec.Tag);
  }
  return line;
}

void TGarbageFinder::FinishSection() {
  MY_ASSERT_MSG(FSectionStarted, "Section must have been already started.");
  // The object count includes debugging objects, while the ':' or '.' suffix follows
  // SomeGarbageRemaining, which ignores them.
  FReport.push_back("section finished: " + std::to_string(FObjectsCount) + " objects remaining" + "; " +
                    std::to_string(FMemoryBlocksCount) + " memory blocks remaining." +
                    (SomeGarbageRemaining() ? ":" : "."));
  FReport.push_back(std::to_string(FTwiceDestroyedObjectsCount) + " objects which were possibly destroyed twice were found.");

  // Live objects by the log item that recorded their creation.
  std::unordered_map<int, int> objectByLogPos;
  for (int i = FObjectsCount - 1; i >= 0; --i) objectByLogPos[FObjects[static_cast<size_t>(i)].PosInFullLog] = i;

  // Starting at -1 lets a record whose PosInFullLog is still -1 be listed without a log line. The
  // loop stops once AddToReport has hit the cap.
  for (int fq = -1; fq < FFullLogCount && !FReportFileTooBig; ++fq) {
    std::string line;
    if (fq >= 0) {
      const TGarbageLogItemRec& item = FFullLog[static_cast<size_t>(fq)];
      line = std::to_string(fq) + ": " + FLogMessages[static_cast<size_t>(item.LogMesType)];
      PadTo(line, 60);
      line += GetTimeString(item.PostTime);
      PadTo(line, 80);
      line += std::to_string(item.PostTimeTicks);
    }
    const auto found = objectByLogPos.find(fq);
    // A star marks the log line that created an object still alive; that object's details follow
    // on the next report line.
    if (found != objectByLogPos.end() && fq >= 0) line += " *";
    if (!line.empty()) AddToReport(line);
    if (found != objectByLogPos.end()) AddToReport(ObjectLine(FObjects[static_cast<size_t>(found->second)]));
  }

  // Section counts are folded into the program totals that FinalizeReport prints.
  FTotalObjectsNotDestroyedCount += FObjectsCount;
  FTotalMemoryBlocksNotDestroyedCount += FMemoryBlocksCount;
  FTotalTwiceDestroyedObjectsCount += FTwiceDestroyedObjectsCount;
  FSectionStarted = false;
  // No dialog appears when only debugging objects remain.
  if (SomeGarbageRemaining())
    ShowMessageBox("Kemvora", std::to_string(FObjectsCount) + " objects were not destroyed, " +
                                  std::to_string(FMemoryBlocksCount) + " memory blocks were not destroyed.");
}

void TGarbageFinder::AddToReport(const std::string& str) {
  if (FReportFileTooBig) return;
  // Example: with 999 lines the next one is kept. At 1000 the line is dropped, '...' is added
  // once, and every later call returns early.
  if (static_cast<int>(FReport.size()) < CMaxReportLines) {
    FReport.push_back(str);
    return;
  }
  FReportFileTooBig = true;
  FReport.push_back("...");
}

void TGarbageFinder::FinalizeReport() {
  if (FSectionStarted) FReport.push_back("Started section not ended!");
  // With no leaked objects or blocks over all sections, the per-section detail is dropped and only
  // the totals remain. A nonzero twice-destroyed total alone does not keep the detail.
  if (FTotalObjectsNotDestroyedCount == 0 && FTotalMemoryBlocksNotDestroyedCount == 0) FReport.clear();
  FReport.push_back("Total:");
  FReport.push_back(std::to_string(FSectionsCount) + " sections.");
  FReport.push_back(std::to_string(FTotalObjectsNotDestroyedCount) + " objects not destroyed.");
  FReport.push_back(std::to_string(FTotalMemoryBlocksNotDestroyedCount) + " memory blocks not destroyed.");
  FReport.push_back(std::to_string(FTotalTwiceDestroyedObjectsCount) + " objects destroyed twice.");
}

void TGarbageFinder::WriteReportToFile() {
  // Finalizing first puts the totals at the end of the saved lines.
  FinalizeReport();
  SaveLinesToFile(FReport, FSaveRepFileName);
}
