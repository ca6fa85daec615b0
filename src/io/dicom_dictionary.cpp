/*
 * Finds the dictionary row of a tag by binary search and gives its index, its address, or its name
 * and kind. The other functions all reach the table through LookupDicomVR, so they depend on its
 * rows staying sorted.
 */
#include "io/dicom_dictionary.h"

int32_t LookupDicomVR(uint16_t Group, uint16_t Element) {
  // With the group in the high half, one integer comparison follows the row order: (0008,0005)
  // becomes 0x00080005, below (0010,0010) at 0x00100010.
  const uint32_t key = (uint32_t(Group) << 16) | Element;
  int32_t lo = 0, hi = DicomDictionaryRowCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const TDicomDictionaryRow& r = DicomDictionaryRows[mid];
    const uint32_t k = (uint32_t(r.Group) << 16) | r.Element;
    if (k == key) return mid;
    if (key < k)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

const TDicomDictionaryRow* GetDicomVREntry(uint16_t Group, uint16_t Element) {
  const int32_t i = LookupDicomVR(Group, Element);
  return i < 0 ? nullptr : &DicomDictionaryRows[i];
}

void GetDicomTagDescription(uint16_t Group, uint16_t Element, uint8_t& Kind, std::string& Name) {
  const TDicomDictionaryRow* r = GetDicomVREntry(Group, Element);
  Name = r ? r->Name : "";
  Kind = r ? r->Kind : 2;
}

void GetDicomTagDescriptionByIndex(const TIEDicomTags* Tags, int32_t Index, uint8_t& Kind, std::string& Name) {
  Name.clear();
  const TIEDicomTag* t = Tags ? Tags->GetTag(Index) : nullptr;
  if (t) GetDicomTagDescription(t->Group, t->Element, Kind, Name);
}
