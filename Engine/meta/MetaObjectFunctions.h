#pragma once
// Object functions shared by many descriptions (4-byte values, enums, plain records).
namespace Meta {
void* NewZeroedWord();                            // 4 bytes written 0
void* NewWord();                                  // 4 bytes (cleared here too, so no garbage escapes)
void CopyWord(void* pDest, const void* pSrc);     // copies 4 bytes
void ConstructWordZero(void* pStorage);           // writes 0
void ConstructNothing(void* pStorage);
void DestroyNothing(void* pObj);
void EngineOperatorDelete(void* pObj);            // the engine-heap free
} // namespace Meta
