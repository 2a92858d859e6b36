// Lifetime checking: every long-lived object of ours and every record-array
// buffer reports its birth and death to one registry, which writes what is
// still alive at program end to "garbreport.txt".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TSafeObject {
public:
  // A base constructor cannot see the derived class, so descendants pass their
  // class name (a string literal: the registry keeps the pointer).
  explicit TSafeObject(const char* className);
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  const char* ClassName() const { return FClassName; }
  // The object stays listed but no longer counts as garbage.
  void SetThisObjectAsDebugging();

private:
  const char* FClassName;
};

enum TDirection { FromBeginning, FromEnd };

struct TGarbageObjectRec {
  const void* obj = nullptr;
  const char* ClassName = "";
  double CreationTime = 0;
  uint32_t CreationTimeTicks = 0;
  int32_t Tag = -1;
  int32_t PosInFullLog = -1;
  int32_t FirstNum = 0;
  int32_t RandTag = 0;
  bool Debugging = false;
};

struct TGarbageMemBlockRec {
  const void* MemMos = nullptr;
  int64_t BytesCount = 0;
  double CreationTime = 0;
  uint32_t CreationTimeTicks = 0;
  int32_t PosInFullLog = -1;
  int32_t Tag = 0;
};

struct TGarbageLogItemRec {
  int32_t LogMesType = 0;
  uint32_t PostTimeTicks = 0;
  double PostTime = 0;
};

class TGarbageFinder {
public:
  // An empty name means "garbreport.txt" in the executable's folder.
  explicit TGarbageFinder(const std::string& repfilename = "");
  // Writes the report; a file that cannot be written is reported, not thrown.
  ~TGarbageFinder();
  TGarbageFinder(const TGarbageFinder&) = delete;
  TGarbageFinder& operator=(const TGarbageFinder&) = delete;

  void ObjectCreated(const void* obj, const char* className);
  void ObjectDestroyed(const void* obj, const char* className);
  void MemoryBlockCreated(const void* pos, int64_t bytescount);
  void MemoryBlockDestroyed(const void* pos);
  int FindObject(const void* obj, TDirection direction) const;
  int FindMemoryBlock(const void* pos, TDirection direction) const;
  void SetObjectTag(const TSafeObject* obj, int newtag);
  void SetObjectDebugging(const void* obj);
  void PlaceTag(int tag);
  void AddStringToFullLog(const std::string& str);

  void StartSection();
  void FinishSection();
  void AddToReport(const std::string& str);
  void FinalizeReport();
  // Raises EFCreateError or EWriteError when the file cannot be written.
  void WriteReportToFile();
  bool SomeGarbageRemaining() const;

  int ObjectsCount() const { return FObjectsCount; }
  int ObjectsCapacity() const { return static_cast<int>(FObjects.size()); }
  int MemoryBlocksCount() const { return FMemoryBlocksCount; }
  int FullLogCount() const { return FFullLogCount; }
  int TwiceDestroyedObjectsCount() const { return FTwiceDestroyedObjectsCount; }
  const TGarbageObjectRec& Object(int index) const { return FObjects[static_cast<size_t>(index)]; }
  const TGarbageMemBlockRec& MemoryBlock(int index) const { return FMemoryBlocks[static_cast<size_t>(index)]; }
  const TGarbageLogItemRec& LogItem(int index) const { return FFullLog[static_cast<size_t>(index)]; }
  const std::string& LogMessage(int index) const { return FLogMessages[static_cast<size_t>(index)]; }
  int LogMessagesCount() const { return static_cast<int>(FLogMessages.size()); }
  const std::vector<std::string>& Report() const { return FReport; }
  const std::string& SaveRepFileName() const { return FSaveRepFileName; }

private:
  int AddMessageToLogMessagesList(const std::string& str);
  void AddItemToFullLog(int messtypenum);
  int NotDebuggingObjectsCount() const;
  std::string ObjectLine(const TGarbageObjectRec& rec) const;

  int FObjectsCount = 0;
  std::vector<TGarbageObjectRec> FObjects;
  std::vector<TGarbageMemBlockRec> FMemoryBlocks;
  int FMemoryBlocksCount = 0;
  std::vector<std::string> FLogMessages;
  std::unordered_map<std::string, int> FLogMessagesIndex;  // lower-cased text -> index
  int FFullLogCount = 0;
  std::vector<TGarbageLogItemRec> FFullLog;
  std::vector<const void*> FObjectsSaved;
  std::string FSaveRepFileName;
  std::vector<std::string> FReport;
  bool FSectionStarted = false;
  int FSectionsCount = 0;
  int FTwiceDestroyedObjectsCount = 0;
  int FTotalObjectsNotDestroyedCount = 0;
  int FTotalMemoryBlocksNotDestroyedCount = 0;
  int FTotalTwiceDestroyedObjectsCount = 0;
  bool FReportFileTooBig = false;
};

// The program-wide registry; empty outside the program's start and stop.
extern std::unique_ptr<TGarbageFinder> ProjectGarbageFinder;
