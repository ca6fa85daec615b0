// Sorting the thumbnail view: the built-in keys, a caller's comparison, and the record of the
// last request.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <utility>

#include "browser/mview.h"
#include "core/dictionary.h"
#include "core/lists.h"
#include "platform/gui/locale_compare.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr uint32_t kSortHashSeed = 0x9747B28C;

template <typename T> int Order(const T& A, const T& B) { return A < B ? -1 : (B < A ? 1 : 0); }

bool NameTiesOnKey(TIEVevozAdMViewSortBy Key) {
  switch (Key) {
  case iesbFilename:
  case iesbImageSize:
  case iesbFilenameWithoutPath:
  case iesbFileExtension:
  case iesbFileSize:
  case iesbFileType:
  case iesbRandom:
    return true;
  default:
    return false;
  }
}

bool TieBreaksOnName(TIEVevozAdMViewSortBy Key) {
  switch (Key) {
  case iesbImageSize:
  case iesbFileExtension:
  case iesbFileSize:
  case iesbCreateDate:
  case iesbEditDate:
  case iesbFileType:
    return true;
  default:
    return false;
  }
}

}  // namespace

int TIECustomMView::SortCompareStrings(const std::string& S1, const std::string& S2, bool Natural) const {
  if (S1.empty() || S2.empty()) return S1.empty() ? (S2.empty() ? 0 : -1) : 1;
  return IELocaleCompare(S1, S2, fLastSortOptions.Contains(iesCaseSensitive), Natural);
}

int TIECustomMView::DefaultSortCompare(int32_t Item1, int32_t Item2) {
  const TIEImageInfo* i1 = Info(Item1);
  const TIEImageInfo* i2 = Info(Item2);
  if (!i1 || !i2) return 0;
  const std::string& N1 = i1->Filename;
  const std::string& N2 = i2->Filename;
  const bool folder1 = i1->SourceType == iestFolderIcon, folder2 = i2->SourceType == iestFolderIcon;
  const bool device1 = i1->SourceType == iestDeviceIcon, device2 = i2->SourceType == iestDeviceIcon;
  const bool root1 = folder1 && N1.size() <= 3, root2 = folder2 && N2.size() <= 3;
  const bool natural = fLastSortOptions.Contains(iesNaturalSorting);
  const TIEVevozAdMViewSortBy key = fLastSortBy;

  int r = 0;
  if (device1 != device2)
    r = device1 ? 1 : -1;
  else if (root1 != root2)
    r = root1 ? 1 : -1;
  else if (folder1 != folder2)
    r = folder1 ? -1 : 1;
  else if (((folder1 && folder2) || (device1 && device2)) && NameTiesOnKey(key)) {
    const bool drives1 = SameText(N1, "IEF_DRIVES_FOLDER"), drives2 = SameText(N2, "IEF_DRIVES_FOLDER");
    if (drives1 || drives2) {
      r = drives1 ? -1 : 1;
    } else {
      const std::string a = N1.size() > 3 ? GetPathDisplayName(N1, true) : N1;
      const std::string b = N2.size() > 3 ? GetPathDisplayName(N2, true) : N2;
      r = SortCompareStrings(a, b, false);
    }
  } else {
    switch (key) {
    case iesbFilename:
      r = fSortKeys ? fSortKeys->Compare(fSortKeyOf[size_t(Item1)], fSortKeyOf[size_t(Item2)])
                    : SortCompareStrings(N1, N2, natural);
      break;
    case iesbTopText:
      r = SortCompareStrings(IE_GetDisplayText(Item1, iemtpTop, false, false),
                             IE_GetDisplayText(Item2, iemtpTop, false, false), false);
      break;
    case iesbBottomText:
      r = SortCompareStrings(IE_GetDisplayText(Item1, iemtpBottom, false, false),
                             IE_GetDisplayText(Item2, iemtpBottom, false, false), false);
      break;
    case iesbInfoText:
      r = SortCompareStrings(IE_GetDisplayText(Item1, iemtpInfo, false, false),
                             IE_GetDisplayText(Item2, iemtpInfo, false, false), false);
      break;
    case iesbImageSize: {
      // Pixel counts in 64 bits, compared without subtracting: large images do not overflow.
      auto pixels = [this](int32_t idx) {
        if (GetImageOriginalWidth(idx) == 0) EnsureImageLoaded(idx, true);
        return int64_t(GetImageOriginalWidth(idx)) * int64_t(GetImageOriginalHeight(idx));
      };
      r = Order(pixels(Item1), pixels(Item2));
      break;
    }
    case iesbFilenameWithoutPath:
      r = fSortKeys ? fSortKeys->Compare(fSortKeyOf[size_t(Item1)], fSortKeyOf[size_t(Item2)])
                    : SortCompareStrings(ExtractFileName(N1), ExtractFileName(N2), natural);
      break;
    case iesbFileExtension:
      r = CompareText(ExtractFileExt(N1), ExtractFileExt(N2));
      break;
    case iesbFileSize:
      r = Order(GetImageFileSize(Item1), GetImageFileSize(Item2));
      break;
    case iesbCreateDate:
      r = Order(GetImageCreateDate(Item1), GetImageCreateDate(Item2));
      break;
    case iesbEditDate:
      r = Order(GetImageEditDate(Item1), GetImageEditDate(Item2));
      break;
    case iesbFileType: {
      auto text = [this](const TIEImageInfo* i) {
        const size_t at = size_t(i->FileTypeIndex);
        return at < fSortTypeTexts.size() ? fSortTypeTexts[at] : std::string();
      };
      r = CompareText(text(i1), text(i2));
      break;
    }
    case iesbRandom:
      r = Order(IEMurmurHash2(N1, kSortHashSeed), IEMurmurHash2(N2, kSortHashSeed));
      break;
    default:
      r = 0;
      break;
    }
    if (r == 0 && TieBreaksOnName(key)) r = SortCompareStrings(N1, N2, false);
  }
  r = r < 0 ? -1 : (r > 0 ? 1 : 0);
  return fLastSortOptions.Contains(iesDescending) ? -r : r;
}

int TIECustomMView::SortCompareItems(int32_t Item1, int32_t Item2) {
  if (fSortCompare) return fSortCompare(Item1, Item2);
  if (fSortCompareEx) return fSortCompareEx(Item1, Item2);
  return DefaultSortCompare(Item1, Item2);
}

void TIECustomMView::SortSwapImages(int32_t i, int32_t j) {
  CheckNotVirtual();
  auto* list = dynamic_cast<TIEMultiBitmap*>(fIEMBitmap);
  if (!list) throw EIEException("Unsupported operation for virtual multi-bitmap");
  list->SwapImages(i, j);
  CallBitmapChangeEvents(iectGeneral);
  DoChanged(true);
}

void TIECustomMView::MakeSortKeys(std::vector<uint8_t>& IsFile) {
  const bool withoutPath = fLastSortBy == iesbFilenameWithoutPath;
  const bool caseSensitive = fLastSortOptions.Contains(iesCaseSensitive);
  const bool natural = fLastSortOptions.Contains(iesNaturalSorting);
  if (fSortKeyStore)
    fSortKeyStore->Renew(caseSensitive, natural);
  else
    fSortKeyStore = std::make_unique<TIELocaleSortKeys>(caseSensitive, natural);
  fSortKeys = fSortKeyStore.get();
  const int32_t n = ImageCount();
  // Views of the names, not copies: the entries stay in place while the keys are made.
  std::vector<std::string_view> names(static_cast<size_t>(n));
  IsFile.assign(size_t(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    // The entries lie apart in memory: the fields read here are fetched a few entries ahead.
    constexpr int32_t kAhead = 8;
    if (i + kAhead < n) {
      const TIEImageInfo* next = Info(i + kAhead);
      __builtin_prefetch(&next->Filename);
      __builtin_prefetch(&next->SourceType);
    }
    const TIEImageInfo* info = Info(i);
    if (!info) continue;
    IsFile[size_t(i)] = info->SourceType != iestFolderIcon && info->SourceType != iestDeviceIcon;
    const std::string_view name = info->Filename;
    // The bare name is the end of the full one.
    names[size_t(i)] = withoutPath ? name.substr(name.size() - ExtractFileName(info->Filename).size()) : name;
  }
  // Names that all start with the same folder order as the rest of them do: the collation
  // elements of the folder part are the same in each, and a '/' ends no digit run and starts no
  // contraction. The keys are made of what follows the last '/' the names share, which makes
  // them much quicker to make for the usual list of one folder's files.
  size_t common = names.empty() ? 0 : names[0].size();
  for (const std::string_view s : names) {
    if (s.size() >= common && std::memcmp(s.data(), names[0].data(), common) == 0) continue;
    const size_t k = std::min(common, s.size());
    common = size_t(std::mismatch(s.begin(), s.begin() + ptrdiff_t(k), names[0].begin()).first - s.begin());
    if (common == 0) break;
  }
  const size_t slash = common == 0 ? std::string_view::npos : names[0].rfind('/', common - 1);
  const size_t skip = slash == std::string_view::npos ? 0 : slash + 1;
  fSortKeys->Reserve(size_t(n));
  fSortKeyOf.resize(size_t(n));
  // A name that is only the shared folder keeps its empty rest, which still sorts first.
  for (int32_t i = 0; i < n; ++i) fSortKeyOf[size_t(i)] = fSortKeys->Add(names[size_t(i)].substr(skip));
}

void TIECustomMView::MoveEntriesToOrder(const std::vector<int32_t>& Order) {
  const size_t n = Order.size();
  // at[p]: the entry (by its index before the move) now at position p; where[e]: where entry e is.
  std::vector<int32_t> at(n), where(n);
  std::iota(at.begin(), at.end(), 0);
  std::iota(where.begin(), where.end(), 0);
  for (size_t p = 0; p < n; ++p) {
    const int32_t want = Order[p];
    const int32_t from = where[size_t(want)];
    if (size_t(from) == p) continue;
    SortSwapImages(int32_t(p), from);
    const int32_t displaced = at[p];
    at[size_t(from)] = displaced;
    where[size_t(displaced)] = from;
    at[p] = want;
    where[size_t(want)] = int32_t(p);
  }
}

void TIECustomMView::DoSort() {
  if (ImageCount() == 0) return;
  // Jobs and requests name entries by index: none may be under way while entries move.
  StopLoading();
  const int32_t selected = fSel.SelectedImage;
  DeselectWithoutUpdate(false);
  {
    struct TKeys {
      TIECustomMView* v;
      ~TKeys() {
        v->fSortKeys = nullptr;
        v->fSortKeyOf.clear();
      }
    } keys{this};
    if (!fSortCompare && !fSortCompareEx && (fLastSortBy == iesbFilename || fLastSortBy == iesbFilenameWithoutPath)) {
      // A name comparison in the locale's order costs far more than comparing two sort keys:
      // each name gets its key once. The order is found on a list of indexes, with the same
      // comparisons as on the entries themselves (which stay in place meanwhile, so that an
      // entry's key is the key of its index), and the entries then move to it in at most one
      // swap each.
      std::vector<uint8_t> isFile;
      MakeSortKeys(isFile);
      const int32_t n = ImageCount();
      // Two files (neither a folder nor a device) compare by their keys alone, and the keys
      // compare as their places among all keys do: such a pair compares two numbers. Folders
      // and devices keep the full comparison with its group rules.
      const std::vector<int32_t>& ranks = fSortKeys->Ranks();
      std::vector<int32_t> fileRank(static_cast<size_t>(n), -1);
      for (int32_t i = 0; i < n; ++i)
        if (isFile[size_t(i)]) fileRank[size_t(i)] = ranks[size_t(fSortKeyOf[size_t(i)])];
      const int direction = fLastSortOptions.Contains(iesDescending) ? -1 : 1;
      std::vector<int32_t> order(static_cast<size_t>(n));
      // Only files, no two in the same place: there is one order, that of the places, and any
      // sort ends in it.
      std::vector<int32_t> byPlace(static_cast<size_t>(n) + 1, -1);
      bool distinct = true;
      for (int32_t i = 0; i < n && distinct; ++i) {
        const int32_t r = fileRank[size_t(i)];
        distinct = r >= 0 && r <= n && byPlace[size_t(r)] < 0;
        if (distinct) byPlace[size_t(r)] = i;
      }
      if (distinct) {
        std::erase(byPlace, -1);
        if (direction < 0) std::reverse(byPlace.begin(), byPlace.end());
        order = std::move(byPlace);
      } else {
        std::iota(order.begin(), order.end(), 0);
        IEQuickSortWith(
            n, [&order](int32_t i, int32_t j) { std::swap(order[size_t(i)], order[size_t(j)]); },
            [this, &order, &fileRank, direction](int32_t a, int32_t b) {
              const int32_t ia = order[size_t(a)], ib = order[size_t(b)];
              const int32_t ra = fileRank[size_t(ia)], rb = fileRank[size_t(ib)];
              if (ra >= 0 && rb >= 0) return direction * Order(ra, rb);
              return DefaultSortCompare(ia, ib);
            });
      }
      MoveEntriesToOrder(order);
    } else {
      IEQuickSort(
          ImageCount(), [this](int32_t i, int32_t j) { SortSwapImages(i, j); },
          [this](int32_t a, int32_t b) { return SortCompareItems(a, b); });
    }
  }
  if (selected >= 0) SelectWithoutUpdate(selected, false);
  UpdateEx(false, false);
  DoChanged(true);
}

void TIECustomMView::Sort(TIEVevozAdMViewSortCompare Compare) {
  fLastSortBy = iesbCustom;
  fLastSortOptions = TIEMSortOptions();
  fSortCompare = Compare;
  fSortCompareEx = nullptr;
  DoSort();
}

void TIECustomMView::Sort(const TIEVevozAdMViewSortCompareEx& Compare) {
  fLastSortBy = iesbCustom;
  fLastSortOptions = TIEMSortOptions();
  fSortCompare = nullptr;
  fSortCompareEx = Compare;
  DoSort();
  fSortCompareEx = nullptr;
}

void TIECustomMView::Sort(TIEVevozAdMViewSortBy OrderBy, TIEMSortOptions SortOptions) {
  struct TTexts {
    std::vector<std::string>& Texts;
    ~TTexts() { Texts.clear(); }
  } texts{fSortTypeTexts};
  if (OrderBy == iesbFileType) {
    // Each type text once, before sorting, instead of once per comparison.
    for (int32_t i = 0; i < ImageCount(); ++i) {
      fSortTypeTexts.push_back(GetImageFileType(i));
      if (TIEImageInfo* info = Info(i)) info->FileTypeIndex = int32_t(fSortTypeTexts.size() - 1);
    }
  }
  fLastSortBy = OrderBy;
  fLastSortOptions = SortOptions;
  if (OrderBy == iesbCustom || OrderBy == iesbNone) return;
  fSortCompare = nullptr;
  fSortCompareEx = nullptr;
  DoSort();
}

void TIECustomMView::Sort(TIEVevozAdMViewSortBy OrderBy, bool Ascending, bool CaseSensitive) {
  TIEMSortOptions options;
  if (!Ascending) options.Include(iesDescending);
  if (CaseSensitive) options.Include(iesCaseSensitive);
  Sort(OrderBy, options);
}

void TIECustomMView::ProbeLastSort(TIEVevozAdMViewSortBy& OrderBy, bool& Ascending, bool& CaseSensitive) const {
  OrderBy = fLastSortBy;
  Ascending = !fLastSortOptions.Contains(iesDescending);
  CaseSensitive = fLastSortOptions.Contains(iesCaseSensitive);
}
