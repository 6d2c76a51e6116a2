// The engine's result codes: one name for each native code that an engine error carries in
// ESKNException::NativeError. Every raise site passes a code of its own, and code that reacts to
// one failure (the password prompt to an incorrect password, for example) compares NativeError
// with its name here. The numbers are part of the engine's outward behaviour and never change;
// the three series (10000 to 10515, 20001 to 20303, 30001 and up) do not sort the failures by
// kind, so the names are grouped by the unit that raises them. Each number has one name: where
// one number stands for two failures, its name says both. A new failure takes a number no name
// uses yet; SKNResultCodeName's switch refuses to build when two names share a value or when a
// name is left out of it.
#pragma once

#include <cstdint>

enum TSKNResultCode : int32_t {
    // Memory manager: engine blocks, their guards and the memory limit.
    ecReleaseOfForeignPointer = 30001,
    ecReallocationOfForeignPointer = 30002,
    ecMemoryLimitExceeded = 30004,
    ecSizeOfForeignPointer = 30005,
    ecReallocationFailed = 30014,
    ecAllocationFailed = 30015,
    ecMemoryOverrun = 30137,
    ecReleaseFailed = 30138,
    ecZeroSizeAllocation = 30286,
    ecAllocationMethodUnknown = 30340,

    // Data types: the SQL type table and the engine's dates and times.
    ecDataTypeWithoutSize = 30050,
    ecPlatformFieldTypeUnknown = 30289,
    // The engine's date or time of a date-time value that no 32-bit number holds.
    ecDateTimeOutOfRange = 30516,

    // Typed values: access, arithmetic, the platform's Variant and the saved form.
    ecNullValueRead = 30016,
    // This value cannot be converted (a text that does not parse, a number out of range).
    ecValueNotConvertible = 30051,
    ecValueExceedsBuffer = 20056,
    ecVariantTypeNotStorable = 30113,
    ecValueTypeWithoutVariant = 30114,
    ecNonNumericNegation = 30123,
    ecNonNumericAddition = 30124,
    ecNonNumericSubtraction = 30125,
    ecNonNumericMultiplication = 30126,
    ecNonNumericDivision = 30127,
    ecDivisionFailed = 30128,
    ecValueTypeNotWritten = 10179,
    ecValueNullFlagNotWritten = 10180,
    ecValueSizeNotWritten = 10181,
    ecValueDataNotWritten = 10182,
    ecStoredValueTypeInvalid = 10183,
    ecStoredValueNullFlagNotRead = 10184,
    ecStoredValueSizeInvalid = 10185,
    ecStoredValueDataInvalid = 10186,

    // Value conversion and comparison.
    // No conversion exists between the two types.
    ecTypesNotConvertible = 30052,
    ecTypesNotComparable = 30044,
    ecAnsiComparisonFailed = 30045,
    ecWideComparisonFailed = 30046,
    ecTypeWithoutOrder = 30047,
    ecComparedValueIsNull = 30140,

    // Definition lists and the saved form every definition starts with.
    ecDefinitionCountNotWritten = 10158,
    ecStoredDefinitionCountInvalid = 10159,
    ecDefinitionNameLengthNotWritten = 10164,
    ecDefinitionNameNotWritten = 10165,
    ecStoredDefinitionNameLengthNotRead = 10166,
    ecStoredDefinitionNameNotRead = 10167,
    ecDefinitionObjectIDNotWritten = 10168,
    ecStoredDefinitionObjectIDNotRead = 10169,
    ecDuplicateFieldName = 10424,
    ecDefinitionKindMissing = 30339,

    // Field definitions and their saved form.
    // A column type without a base type, or a size that does not suit it.
    ecColumnTypeOrSizeInvalid = 30007,
    // A base type without a column type, or a size that does not suit it.
    ecBaseTypeOrSizeInvalid = 30008,
    ecRecordTooLarge = 30507,
    ecFieldBaseTypeNotWritten = 10170,
    ecFieldColumnTypeNotWritten = 10171,
    ecFieldSizeNotWritten = 10172,
    ecFieldCompressionNotWritten = 10175,
    ecFieldCompressionModeNotWritten = 10176,
    ecFieldBLOBBlockSizeNotWritten = 10177,
    ecFieldAutoincIncrementNotWritten = 30412,
    ecFieldAutoincInitialValueNotWritten = 30413,
    ecFieldAutoincMinValueNotWritten = 30414,
    ecFieldAutoincMaxValueNotWritten = 30415,
    ecFieldAutoincCycledNotWritten = 30416,
    ecStoredFieldBaseTypeInvalid = 10187,
    ecStoredFieldColumnTypeInvalid = 10188,
    ecStoredFieldSizeInvalid = 10189,
    ecStoredFieldCompressionInvalid = 10192,
    ecStoredFieldCompressionModeInvalid = 10193,
    ecStoredFieldBLOBBlockSizeInvalid = 10194,
    ecStoredFieldAutoincIncrementNotRead = 30407,
    ecStoredFieldAutoincInitialValueNotRead = 30408,
    ecStoredFieldAutoincMinValueNotRead = 30409,
    ecStoredFieldAutoincMaxValueNotRead = 30410,
    ecStoredFieldAutoincCycledInvalid = 30411,

    // Index definitions, their columns, their saved form and the search for an index.
    ecIndexOrdersCountMismatch = 10278,
    ecIndexCasesCountMismatch = 10279,
    ecSearchedIndexOrdersCountMismatch = 10276,
    ecSearchedIndexCasesCountMismatch = 10277,
    ecSearchedIndexNamesMissing = 10389,
    ecSearchedIndexOrdersMissing = 10390,
    ecSearchedIndexCasesMissing = 10391,
    ecIndexCountNotWritten = 10343,
    ecIndexTypeNotWritten = 10344,
    ecIndexUniqueNotWritten = 10345,
    ecIndexPrimaryNotWritten = 10346,
    ecIndexColumnCountNotWritten = 10347,
    ecIndexRootPageNotWritten = 10348,
    ecStoredIndexTypeInvalid = 10349,
    ecStoredIndexUniqueInvalid = 10350,
    ecStoredIndexPrimaryInvalid = 10351,
    ecStoredIndexColumnCountInvalid = 10352,
    ecStoredIndexRootPageNotRead = 10353,
    // Also a name longer than 255 characters.
    ecIndexColumnNameLengthNotWritten = 10354,
    ecIndexColumnNameNotWritten = 10355,
    ecIndexColumnDescendingNotWritten = 10356,
    ecIndexColumnCaseNotWritten = 10357,
    // Also a negative indexed size.
    ecIndexColumnSizeNotWritten = 20169,
    ecStoredIndexColumnNameLengthNotRead = 10358,
    ecStoredIndexColumnNameNotRead = 10359,
    ecStoredIndexColumnDescendingInvalid = 10360,
    ecStoredIndexColumnCaseInvalid = 10361,
    ecStoredIndexColumnSizeInvalid = 20168,

    // Constraint lists, NOT NULL and CHECK saved forms ("NameLength" also refuses too long a name).
    // Also a constraint type without a saved form.
    ecConstraintTypeNotWritten = 10219,
    ecStoredConstraintTypeNotRead = 10220,
    ecForeignKeyNotImplemented = 30035,
    ecNotNullSchemaIDNotWritten = 10240,
    ecNotNullTableIDNotWritten = 10241,
    ecNotNullColumnIDNotWritten = 10242,
    ecStoredNotNullSchemaIDNotRead = 10249,
    ecStoredNotNullTableIDNotRead = 10250,
    ecStoredNotNullColumnIDNotRead = 10251,
    ecNotNullSchemaNameLengthNotWritten = 10243,
    ecNotNullSchemaNameNotWritten = 10244,
    ecNotNullTableNameLengthNotWritten = 10245,
    ecNotNullTableNameNotWritten = 10246,
    ecNotNullColumnNameLengthNotWritten = 10247,
    ecNotNullColumnNameNotWritten = 10248,
    ecStoredNotNullSchemaNameLengthInvalid = 10252,
    ecStoredNotNullSchemaNameInvalid = 10253,
    ecStoredNotNullTableNameLengthInvalid = 10254,
    ecStoredNotNullTableNameInvalid = 10255,
    ecStoredNotNullColumnNameLengthInvalid = 10256,
    ecStoredNotNullColumnNameInvalid = 10257,
    ecCheckSchemaIDNotWritten = 10227,
    ecCheckTableIDNotWritten = 10228,
    ecCheckColumnIDNotWritten = 10229,
    ecStoredCheckSchemaIDNotRead = 10230,
    ecStoredCheckTableIDNotRead = 10231,
    ecStoredCheckColumnIDNotRead = 10232,
    ecCheckSchemaNameLengthNotWritten = 10221,
    ecCheckSchemaNameNotWritten = 10222,
    ecCheckTableNameLengthNotWritten = 10223,
    ecCheckTableNameNotWritten = 10224,
    ecCheckColumnNameLengthNotWritten = 10225,
    ecCheckColumnNameNotWritten = 10226,
    ecStoredCheckSchemaNameLengthInvalid = 10233,
    ecStoredCheckSchemaNameInvalid = 10234,
    ecStoredCheckTableNameLengthInvalid = 10235,
    ecStoredCheckTableNameInvalid = 10236,
    ecStoredCheckColumnNameLengthInvalid = 10237,
    ecStoredCheckColumnNameInvalid = 10238,

    // The UNIQUE and primary-key ("Key") saved form; some numbers serve two failures each.
    ecKeySchemaIDNotWritten = 30313,
    ecKeyTableIDNotWritten = 30314,
    // The index object ID, and the table name's bytes.
    ecKeyIndexIDOrTableNameNotWritten = 30318,
    ecKeySchemaNameLengthNotWritten = 30315,
    // The schema name's bytes, and a stored constraint type without a class.
    ecKeySchemaNameNotWrittenOrConstraintTypeUnknown = 30316,
    // The table name's length when saving, the index object ID when loading.
    ecKeyTableNameLengthNotWrittenOrIndexIDNotRead = 30317,
    ecKeyIndexNameLengthNotWritten = 30323,
    ecKeyIndexNameNotWritten = 30324,
    // The column count when saving, and a duplicate primary key when a record is checked.
    ecKeyColumnCountNotWrittenOrPrimaryKeyViolated = 30319,
    // A column object ID when saving, and a duplicate unique key when a record is checked.
    ecKeyColumnIDNotWrittenOrUniqueKeyViolated = 30320,
    // A column name's length when saving, the index name's length when loading.
    ecKeyColumnNameLengthNotWrittenOrIndexNameLengthInvalid = 30321,
    // A column name's bytes when saving, the index name's bytes when loading.
    ecKeyColumnNameNotWrittenOrIndexNameInvalid = 30322,
    ecStoredKeySchemaIDNotRead = 30303,
    ecStoredKeyTableIDNotRead = 30304,
    ecStoredKeySchemaNameLengthInvalid = 30305,
    ecStoredKeySchemaNameInvalid = 30306,
    ecStoredKeyTableNameLengthInvalid = 30307,
    ecStoredKeyTableNameInvalid = 30308,
    ecStoredKeyColumnCountInvalid = 30309,
    ecStoredKeyColumnIDNotRead = 30310,
    ecStoredKeyColumnNameLengthInvalid = 30311,
    ecStoredKeyColumnNameInvalid = 30312,

    // The abstract cursor: field access by number, projections and renaming.
    ecFieldDataReadNumberInvalid = 10005,
    ecFieldDataWriteNumberInvalid = 10006,
    ecFieldValueReadNumberInvalid = 10317,
    ecPhysicalFieldValueReadNumberInvalid = 20191,
    ecPhysicalFieldValueWriteNumberInvalid = 20192,
    ecFieldValueWriteNumberInvalid = 20193,
    ecFieldValueReadRecordMissing = 10008,
    ecFieldValueWriteRecordMissing = 10012,
    ecProjectionListsCountMismatch = 10321,
    ecProjectionEmpty = 10322,
    ecProjectionFieldNotFound = 10323,
    ecRenamedFieldNotFound = 30345,
    ecRenamedFieldNameTaken = 30346,

    // Engine streams: block copies, file streams and the checked reads and writes.
    ecStreamSaveBlockSizeZero = 10418,
    ecStreamLoadBlockSizeZero = 10419,
    ecStreamSaveNotRead = 10146,
    ecStreamSaveNotWritten = 10147,
    ecStreamLoadNotRead = 10148,
    ecStreamLoadNotWritten = 10149,
    ecFileStreamNotCreated = 10104,
    ecFileStreamNotOpened = 10105,
    ecMemoryStreamTooLarge = 30517,
    ecFileStreamSizeNotSet = 30518,
    ecTemporaryFileNotCreated = 30519,

    // Compressed BLOB streams: the block chain, its headers and the (de)compression of blocks.
    ecBLOBStartBeyondStream = 10079,
    ecBLOBChainStartBeyondStream = 10080,
    ecBLOBBeyondStream = 10081,
    // A block size, block count, header or header read that cannot be right.
    ecBLOBBlockHeaderInvalid = 10082,
    ecBLOBNextHeaderBeyondStream = 10083,
    ecBLOBBlockCompressionFailed = 10085,
    ecBLOBBlockNotRead = 10086,
    ecBLOBBlockDecompressionFailed = 10087,
    ecBLOBBlockSizeMismatch = 10088,
    ecBLOBBlockChecksumMismatch = 10089,
    ecBLOBSourceNotRead = 10090,
    ecBLOBPositionBeyondEnd = 10091,
    ecBLOBSizeMismatch = 10092,
    ecBLOBCutSizeMismatch = 10093,
    ecBLOBCutHeaderNotWritten = 10094,
    ecBLOBCutDataNotWritten = 10095,
    ecBLOBCutPaddingNotWritten = 10096,
    ecBLOBExtensionNotWritten = 10097,
    ecBLOBExtensionSizeInvalid = 10098,
    ecBLOBAppendHeaderNotWritten = 10099,
    ecBLOBAppendDataNotWritten = 10100,
    ecBLOBAppendPaddingNotWritten = 10101,
    ecBLOBAppendPositionNotSet = 10102,
    ecBLOBStartPositionNotSet = 10103,

    // Codecs: codec chains, string formats, ciphers, compression (the classes keep their texts).
    ecCodecChainCircular = 30520,
    ecStringFormatsNotStarted = 30521,
    ecStringFormatUnknown = 30522,
    ecStringFormatInputRefused = 30523,
    // A routine the engine leaves unfinished ("Not implemented ...").
    ecCodecRoutineNotImplemented = 30524,
    ecCipherNotInitialized = 30525,
    ecCipherECBTailTooShort = 30526,
    ecCipherListNotStarted = 30527,
    // The processor-backed AES context could not be made or keyed.
    ecCipherContextNotCreated = 30590,
    ecZlibCompressionFailed = 30528,
    ecBZip2CompressionFailed = 30529,
    ecBZip2DecompressionFailed = 30530,
    ecPPMLockNotStarted = 30531,
    ecPPMCompressionFailed = 30532,
    ecPPMDecompressionFailed = 30533,
    ecPPMOutputSizeMissing = 30534,

    // The database file: opening, closing and positioned reads and writes.
    ecFileNotCreated = 30361,
    ecFileNotDeleted = 30362,
    ecFileNotOpened = 30364,
    ecFileNotClosed = 30365,
    ecFileAccessModeUnknown = 30366,
    ecFileShareModeUnknown = 30367,
    ecFileNotTruncated = 30370,
    ecFileSizeNotRead = 30371,
    ecFilePositionNotSet = 30372,
    ecFilePositionNotRead = 30373,
    ecFileNameBlank = 30374,
    ecFileClosed = 30376,
    ecFileOpen = 30377,
    ecFileNotRenamed = 30378,
    ecFileNotFlushed = 30379,
    // The handle had to be opened again and every byte-range lock it held went with the old one:
    // the connections of this process no longer hold what they believe they hold.
    ecFileConnectionLost = 30539,

    // Page layout and the disk page manager: the file's headers, pages and object IDs.
    ecPageTypeUnknown = 30382,
    ecDatabaseFormatInvalid = 20237,
    ecDatabaseSignatureInvalid = 10470,
    ecPageNumberInvalid = 10471,
    // The header read, and every page operation on a closed database.
    ecDatabaseNotOpen = 10459,
    ecDatabaseClosedForHeaderWrite = 10460,
    ecDatabaseClosedForCryptoHeaderRead = 30436,
    ecDatabaseClosedForCryptoHeaderWrite = 30437,
    ecDatabaseClosedForLockedBytesRead = 30441,
    ecDatabaseClosedForLockedBytesWrite = 30443,
    ecDatabaseClosedForObjectID = 30399,
    ecDatabaseInUse = 10461,
    // An open file when opening, and the header write.
    ecDatabaseInUseOrHeaderNotWritten = 10462,
    ecDatabaseHeaderNotRead = 10464,
    ecDesignTimeHeaderNotRead = 20195,
    ecDatabaseChangedOutside = 20196,
    ecCryptoHeaderNotWritten = 30438,
    ecCryptoHeaderNotRead = 30439,
    ecLockedBytesNotRead = 30442,
    ecLockedBytesNotWritten = 30444,
    ecLastObjectIDNotRead = 30400,
    ecNextObjectIDNotWritten = 30404,
    ecObjectIDResetNotWritten = 30406,
    ecObjectIDAreaLocked = 30401,
    ecDatabaseLockedForOpen = 20230,
    ecDatabaseLockedForCommit = 20213,
    ecDatabaseLockedForPageAllocation = 20231,
    ecDatabaseLockedForPageRelease = 20232,
    // Reading the page count, and truncating the file.
    ecDatabaseLockedForPageCount = 20236,
    ecPageNotWritten = 10469,
    ecPageStateNotRead = 20197,
    ecPageStateNotWritten = 20198,
    ecPageRegionNotRead = 10474,
    ecPageRegionNotWritten = 10475,
    ecPageRegionReadBeyondPage = 10476,
    ecPageRegionWriteBeyondPage = 10477,
    ecPasswordIncorrect = 30445,
    ecPageDecryptionFailed = 30446,
    ecPageEncryptionFailed = 30454,
    // Commits refused once a commit of the open file failed or was found interrupted.
    ecDatabaseNeedsReopen = 30560,

    // The commit journal: prior page images kept beside the file while a commit writes.
    ecJournalNotWritten = 30561,
    ecJournalNotRead = 30562,
    // A commit about to overwrite a page whose prior image the journal does not hold.
    ecCommitPageNotJournalled = 30563,

    // Page encryption and the database password.
    ecPasswordCheckNotEncrypted = 30455,
    ecEncryptionAlgorithmUnknown = 30457,
    ecPasswordNotInCodePage = 30458,

    // The page cache and its sorted page lists.
    ecPageBufferMissing = 20038,
    ecPageBufferShrunk = 20039,
    ecSortedPageListEmpty = 20165,
    ecSortedPageNotFound = 20166,
    ecRecentPageNotFound = 20167,
    ecSessionPagesNotReleased = 20152,
    ecAddedPageNumberInvalid = 20064,
    ecPageNotRead = 20299,
    ecPageTypeMismatch = 20153,
    ecPageSessionInvalid = 20186,
    ecPageUsedByOtherSession = 20090,
    // A page put back that is not in use, or a clean page among the changed ones.
    ecPageStateInvalid = 20085,
    ecPageWrittenWhileUsed = 20086,
    ecPageDroppedWhileUsed = 20088,
    ecDroppedPageNotChanged = 20087,
    ecUncommittedPagesFreed = 20097,

    // Free-space maps (PFS and EAM pages).
    ecMapPageNotRemovable = 30434,
    ecFreePageSearchMapNotRead = 30423,
    ecLastUsedPageSearchMapNotRead = 30432,
    ecPageUsageUpdateMapNotRead = 30424,
    ecExtentUsageUpdateMapNotRead = 30428,
    // Also a map page that cannot be read while a page's use is looked up.
    ecPageNotAddressable = 30430,
    ecExtentPageNotAddressable = 30431,
    ecPageAlreadyUsed = 30425,
    ecPageAlreadyFree = 30427,

    // Internal files: transacted files in page chains, and direct-access files.
    ecInternalFileClosed = 30389,
    ecInternalFileExists = 30383,
    ecInternalFileHeaderWithoutPage = 20301,
    ecInternalFilePageMissing = 20300,
    ecInternalFileCompressionFailed = 20187,
    ecInternalFileReadBeyondEnd = 30387,
    ecInternalFileChainTooShort = 30388,
    ecInternalFileDecompressionFailed = 20189,
    ecDirectAccessFileClosed = 20156,
    ecDirectAccessFileExists = 20157,
    ecDirectAccessPageTypeMismatch = 20155,
    ecDirectAccessFileSizeInvalid = 20253,
    ecDirectAccessPositionBeyondEnd = 20159,
    ecDirectAccessReadBeyondEnd = 20252,
    ecDirectAccessWriteBeyondEnd = 20158,

    // System files: system directory, table list, sessions file and table locks file.
    ecSystemDirectoryMisplaced = 30392,
    ecTableListAlreadyOpen = 30393,
    ecTableAlreadyListed = 30395,
    ecOpenedTableNotListed = 30396,
    ecRemovedTableNotListed = 30405,
    ecRenamedTableNotListed = 30397,
    ecMultiUserConnectLockFailed = 20091,
    ecMultiUserConnectUnlockFailed = 20093,
    ecNoFreeSessionSlot = 20094,
    ecMultiUserDisconnectLockFailed = 20098,
    ecMultiUserDisconnectUnlockFailed = 20096,
    ecSessionNotDisconnected = 20095,
    ecSingleUserConnectLockFailed = 20239,
    ecSingleUserConnectUnlockFailed = 20240,
    ecSingleUserDisconnectLockFailed = 20251,
    ecSingleUserDisconnectUnlockFailed = 20241,
    ecConnectionCountLockFailed = 30483,
    ecConnectionCountUnlockFailed = 30484,
    ecTableLockSessionInvalid = 20200,
    ecLocksFileSessionInvalid = 20212,
    ecLocksFileClosedForStartPage = 10483,
    ecLocksFileClosedForDelete = 10486,
    ecLocksFileClosedForTableLock = 10489,
    ecLocksFileClosedForTableUnlock = 10494,
    ecLocksFileClosedForTableLockTest = 10490,
    ecLocksFileClosedForRecordLock = 10491,
    ecLocksFileClosedForRecordUnlock = 10492,
    ecLocksFileClosedForRecordLockTest = 10493,
    ecLocksFileClosedForFileLock = 10484,
    ecLocksFileClosedForFileUnlock = 10485,

    // Bit arrays.
    ecBitReadNumberInvalid = 10394,
    ecBitWriteNumberInvalid = 10395,
    ecSetBitPositionInvalid = 10428,
    ecBitPositionNumberInvalid = 10429,
    ecBitArrayBufferMissing = 10399,
    ecBitCountNotWritten = 10398,
    ecSetBitCountNotWritten = 10427,
    ecBitsNotWritten = 10400,
    ecStoredBitCountNotRead = 10401,
    ecStoredBitCountsInvalid = 10426,
    ecStoredBitsInvalid = 10402,

    // B-tree keys and key paths.
    ecIndexFieldNotFound = 20043,
    // A key reference without its table, assigned or asked for a stored record.
    ecKeyTableWithoutFieldManager = 20044,
    ecKeyTableWithoutFieldDefs = 20045,
    ecBlobFieldNotIndexable = 20295,
    ecIndexRecordNotRetrieved = 20170,
    ecKeyPathLengthsDiffer = 20051,
    ecKeyPathPagesDiffer = 20052,
    // A short key that leaves no room for two entries in a page.
    ecIndexKeyTooLongForPage = 30600,
    ecIndexKeySizeOverflow = 30601,
    // A key path past its 32 levels: an item added / a bitmap number of more digits.
    ecKeyPathTooDeep = 30602,
    ecKeyPathNumberTooDeep = 30603,
    ecKeyPathLevelInvalid = 30604,
    ecKeyPathBitmapNumberInvalid = 30605,
    ecKeyPathEntryOutOfBase = 30606,
    ecKeyPathBitmapNumberOverflow = 30607,
    // A tie of cut values on a key made from no record buffer.
    ecKeyRecordBufferMissing = 30612,

    // B-tree pages and their controllers.
    ecNodeEntryInsertedIntoLeaf = 20020,
    ecNodeEntryDeletedFromLeaf = 20024,
    ecIndexPageEmptyOnDelete = 20025,
    ecIndexLeafOrderInvalid = 20028,
    ecIndexNodeKeyOrderInvalid = 20029,
    ecIndexNodeLeftChildKeyInvalid = 20030,
    ecIndexNodeRightChildKeyInvalid = 20031,
    ecIndexNodeChildReferencesInvalid = 20194,
    ecIndexCircularLinks = 20032,
    ecIndexChildLeftLinkInvalid = 20033,
    ecIndexChildRightLinkInvalid = 20034,
    // An index page read from the store that cannot be one: flags other than 0 and 1, a root
    // flag that differs from the page's place, another key size, entries past the page's end,
    // a node without entries.
    ecIndexPageFlagsInvalid = 30650,
    ecIndexPageRootFlagInvalid = 30651,
    ecIndexPageKeySizeInvalid = 30652,
    ecIndexPageEntriesOverrun = 30653,
    ecIndexNodePageWithoutEntries = 30654,
    // A child or sibling page number outside the file, negative, or the page's own.
    ecIndexChildLinkInvalid = 30655,
    ecIndexSiblingLinkInvalid = 30656,
    // A descent deeper than a key path reaches: the child links run in a circle.
    ecIndexTreeTooDeep = 30657,
    // A sibling whose link back, or whose level, is not the page it was reached from.
    ecIndexSiblingBackLinkInvalid = 30658,
    // One operation read more pages than the file holds over: links run in a circle.
    ecIndexWalkTooLong = 30659,
    ecIndexPageWithoutEntries = 30660,
    ecIndexPageLayoutsDiffer = 30661,
    // A page emptied by a delete that has no sibling to go into.
    ecIndexEmptyPageNotMerged = 30662,
    // A key path whose entry number lies outside its page.
    ecIndexPathEntryInvalid = 30663,
    // A walk along the leaves met keys that fall from one leaf to the next.
    ecIndexSiblingKeysOutOfOrder = 30666,

    // Record-page and BLOB-page indexes.
    ecPageIndexNextPathEmpty = 20099,
    ecPageIndexNextSiblingMissing = 20100,
    ecPageIndexPriorPathEmpty = 20101,
    ecPageIndexPriorSiblingMissing = 20102,
    ecPageIndexPageNoPathEmpty = 20103,
    ecPageIndexNextPageUnknown = 20104,
    ecPageIndexPriorPageUnknown = 20105,
    ecPageIndexPageFull = 20106,
    ecPageIndexValuePathEmpty = 20107,
    ecPageIndexSetValuePathEmpty = 20108,
    ecPageIndexTakeWithoutTree = 20110,
    ecPageIndexTakeFromUnknownPage = 20111,
    ecPageIndexTakeFromEmptyPage = 20112,
    ecPageIndexRecNoBeyondCount = 20113,
    ecPageIndexRecNoOfUnknownPage = 20114,
    ecPageIndexFirstWithoutTree = 20115,
    ecPageIndexLastWithoutTree = 20116,
    ecPageIndexFindWithoutTree = 20117,
    ecPageIndexAddWithoutTree = 20118,
    ecPageIndexRecordCountMismatch = 20292,
    // A page's value past the 16 bits an entry holds, or below 0.
    ecPageIndexValueOverflow = 30664,
    ecPageIndexValueNegative = 30665,

    // The B-tree record index.
    // An operation on an index that has no tree (its root page number is -1).
    ecIndexDropWithoutTree = 20119,
    ecIndexEmptyWithoutTree = 20120,
    ecIndexFirstWithoutTree = 20121,
    ecIndexLastWithoutTree = 20122,
    ecIndexNavigateWithoutTree = 20123,
    ecIndexPositionWithoutTree = 20124,
    ecIndexRangeCountWithoutTree = 20125,
    ecIndexUniqueTestWithoutTree = 20126,
    ecIndexInsertWithoutTree = 20127,
    ecIndexClosestWithoutTree = 20293,
    ecIndexFindWithoutTree = 30742,
    ecIndexUpdateWithoutTree = 30743,
    ecIndexPositionReadWithoutTree = 30744,
    // Index navigation asked for the current record.
    ecIndexCurrentModeInvalid = 20053,
    // An empty key path read for its record / stepped.
    ecIndexReferencePathEmpty = 20068,
    ecIndexStepPathEmpty = 20069,
    ecIndexNextSiblingMissing = 20070,
    ecIndexPriorSiblingMissing = 20071,
    ecIndexRecNoOfEmptyIndex = 20074,
    ecIndexRecNoBeyondCount = 20075,
    ecIndexRecNoBelowOne = 30740,
    ecIndexSearchInfoMissing = 20077,
    ecIndexSearchRestarted = 20078,
    // A record's entry not in the tree when the record is deleted / its key changes.
    ecIndexEntryNotDeleted = 20027,
    ecIndexEntryNotMoved = 20250,
    // Two index positions compared, the first / second one nil.
    ecIndexPosition1Missing = 10384,
    ecIndexPosition2Missing = 10385,
    // A key condition without a key record, with a short one, or with a key column count
    // outside the index.
    ecScanConditionKeyInvalid = 30741,
    // A key path whose last item is no entry of a leaf / whose entry numbers lead outside the
    // tree or whose length is not the tree's height.
    ecIndexPathLeafInvalid = 30745,
    ecIndexPositionOutsideTree = 30746,
    // An index whose owner gives it no page store.
    ecIndexPageStoreMissing = 30747,

    // Record bitmaps of cursors.
    ecRecordBitmapTableMissing = 10425,
    // A record number below 1, asked for a record ID / an index position.
    ecRecordBitmapRecNoBelowOne = 30608,
    ecRecordBitmapIndexRecNoBelowOne = 30609,
    // A bit number no 32-bit bit count reaches, or a negative one.
    ecRecordBitmapBitNoInvalid = 30610,
    ecRecordBitmapSizeInvalid = 30611,

    // Table and record locks of the multi-user lock manager.
    ecTableLocksLeft = 20201,
    ecReadWriteLocksLeft = 20234,
    ecRemovedTableLockNotFound = 20202,
    ecTableLockNotSet = 20203,
    ecTableNotUnlocked = 20204,
    ecRecordLockNotSet = 20205,
    ecRecordNotUnlocked = 20206,
    ecLockManagerSessionInvalid = 20207,

    // The multi-user table page cache.
    ecTablePagesSessionInvalid = 20271,

    // Disk tables: their files, opening, records and BLOBs.
    ecDiskTableWithoutFields = 20128,
    ecDiskRecordManagerWithoutFields = 20142,
    // The most-updated information longer than its buffer.
    ecTableMostUpdatedInvalid = 20164,
    ecTableMostUpdatedFileMissing = 20176,
    ecTableOpenByAnotherUser = 20208,
    ecTableLockedAtOpen = 20209,
    ecTableOpenByAnotherCursor = 20242,
    ecLargeTablePageIndexNotRepaired = 10512,
    ecDiskInsertManagerMissing = 20135,
    ecDiskInsertBufferMissing = 20136,
    ecDiskDeleteManagerMissing = 20137,
    ecDiskUpdateManagerMissing = 20138,
    ecDiskUpdateBufferMissing = 20139,
    ecDiskBLOBBlockSizeZero = 20149,
    // A read's short table lock not had.
    ecTableLockedForLocate = 20214,
    ecTableLockedForFindKey = 20215,
    ecTableLockedForSetRecNo = 20216,
    ecTableLockedForGetRecNo = 20217,
    ecTableLockedForRecordCount = 20218,
    ecTableLockedForInternalSetRecNo = 20219,
    ecTableLockedForInternalGetRecNo = 20220,
    ecDiskBLOBSizeInvalid = 20248,
    // A change of definitions or BLOB values asked of a disk table no cursor has open.
    ecDiskTableNotOpen = 30700,
    // A table's metadata file whose size or content its definitions do not account for.
    ecTableMetadataInvalid = 30701,
    // A table renamed to a name another table of the list holds.
    ecRenamedTableNameTaken = 30702,
    ecDiskDeleteBufferMissing = 30703,

    // Field managers: autoincrement values and BLOB fields.
    ecAutoincFieldNotDefined = 30402,
    ecAutoincFieldWithoutValue = 30403,
    ecLastAutoincFieldNotDefined = 30417,
    ecAutoincMaxValueExceeded = 20160,
    ecLastAutoincNotTaken = 30012,
    ecStoredAutoincBlockInvalid = 10020,
    ecBLOBBlockSizeZero = 10421,

    // Record buffers of the shared table object.
    ecRecordFieldReadNumberInvalid = 10000,
    ecRecordFieldReadBufferMissing = 10003,
    ecRecordFieldReadDefinitionInvalid = 10002,
    ecRecordFieldWriteNumberInvalid = 10004,
    ecRecordFieldWriteBufferMissing = 10001,
    ecRecordFieldWriteDefinitionInvalid = 10021,
    ecComparedFirstBufferMissing = 10122,
    ecComparedSecondBufferMissing = 10123,

    // The disk database: sessions, the table list and the tables' locks.
    ecSessionModesMixed = 20235,
    ecTableListClosedForNames = 20173,
    ecTableListClosedForAdd = 20184,
    ecTableListClosedForOpen = 20129,
    ecTableListClosedForRemove = 20130,
    ecTableListClosedForRename = 20131,
    ecDatabaseClosedForNewObjectID = 20109,
    ecDatabaseClosedForTruncate = 20154,
    ecDatabaseClosedForTablesLock = 20188,
    ecDatabaseClosedForTablesUnlock = 20273,
    ecSessionsFileMissing = 20163,
    ecCommitLocksFailed = 20233,
    // A commit was written, or a rollback done, but the transaction's table locks stay held.
    ecTransactionLocksNotCleared = 30540,
    ecDatabaseTablesLocked = 20210,
    ecDatabaseTablesNotUnlocked = 20211,

    // Record pages and the disk record manager.
    // Slots that do not fit a record page's data area.
    ecRecordPageCapacityInvalid = 20140,
    ecRecordPageFull = 20141,
    // A record page without a used slot asked for its first / last record.
    ecRecordPageFirstNotFound = 20143,
    ecRecordPageLastNotFound = 20144,
    // Navigation forward: the next slot of the same page / of the next page not readable; the
    // second also stands for a record number past a page's records.
    ecRecordNextSlotNotRead = 20145,
    ecRecordSlotNotFound = 20146,
    // Navigation backward: the prior slot of the same page / of the prior page not readable.
    ecRecordPriorSlotNotRead = 20147,
    ecRecordPriorPageSlotNotRead = 20148,
    ecRecordTooLargeForPage = 20174,
    // A page that the record-page index lists is no record page of the table.
    ecRecordPageNotOfTable = 30840,
    // The record manager's part of the most-updated information runs past its buffer.
    ecRecordMostUpdatedInvalid = 30841,
    // The stored root page of the record-page index lies outside the file.
    ecRecordPageIndexRootInvalid = 30842,
    // An on-disk record size below one byte.
    ecRecordSizeInvalid = 30843,

    // SQL lexer and parameters.
    ecClosingParenthesisMissing = 30059,
    ecClosingParenthesisUnexpected = 30060,
    ecStringUnterminated = 30061,
    ecNumberCharacterInvalid = 30062,
    ecParameterValueMissing = 30358,

    // Date format words.
    ecAmPmWordExpected = 30129,
    // A field of a date text that is not a number or not a name of the settings.
    ecDateFormatFieldInvalid = 30535,
    ecDateFormatWordUnknown = 30536,
    ecDateFormatDateInvalid = 30537,

    // The expression object and its entry points.
    ecFilterBlank = 30119,
    ecConditionMissingAtEnd = 30118,
    ecBooleanExpressionExpected = 30066,
    ecFilterTrailingTokens = 30511,
    ecLocateKeyCountMismatch = 30112,
    ecValueMissingAtEnd = 30136,
    ecResultWithoutExpression = 30110,
    ecExpressionNotField = 30198,

    // The expression parser: conditions, lists, literals, CASE and the function calls.
    ecBooleanTermExpectedAfterOr = 30070,
    ecBooleanTermExpectedAfterAnd = 30069,
    ecTruthValueExpected = 30067,
    ecEscapeCharacterLengthInvalid = 20294,
    ecInListValueExpected = 30510,
    ecListClosingParenthesisMissing = 30492,
    ecExpressionNestedTooDeeply = 30538,
    ecSubqueryNotAllowed = 30514,
    ecDateLiteralNotQuoted = 20283,
    ecDateLiteralInvalid = 20284,
    ecTimeLiteralNotQuoted = 20285,
    ecTimeLiteralInvalid = 20286,
    ecTimestampLiteralNotQuoted = 20287,
    ecTimestampLiteralInvalid = 20288,
    ecAggregateNotAllowed = 30515,
    ecCountAllClosingParenthesisExpected = 30073,
    ecSetFunctionOpeningParenthesisExpected = 30074,
    ecSetFunctionArgumentExpected = 30102,
    ecSetFunctionClosingParenthesisExpected = 30075,
    ecCoalesceOpeningParenthesisExpected = 20275,
    ecCoalesceArgumentsMissing = 20276,
    ecCoalesceValueExpected = 30509,
    ecSimpleCaseInputExpected = 30467,
    ecSimpleCaseWhenExpected = 30468,
    // A WHEN value, or the result after THEN.
    ecSimpleCaseWhenValueExpected = 30469,
    ecSimpleCaseThenExpected = 30470,
    ecSimpleCaseElseValueExpected = 30471,
    ecSimpleCaseEndExpected = 30472,
    ecSearchedCaseConditionExpected = 30474,
    ecSearchedCaseThenExpected = 30475,
    ecSearchedCaseResultExpected = 30476,
    ecSearchedCaseElseValueExpected = 30477,
    ecSearchedCaseEndExpected = 30478,
    ecCastTypeInvalid = 30077,
    ecCastSizeClosingParenthesisExpected = 30465,
    ecCastClosingParenthesisExpected = 30076,
    ecMimeToBinOpeningParenthesisExpected = 30479,
    ecMimeToBinStringExpected = 30480,
    ecMimeToBinClosingParenthesisExpected = 30481,
    ecPosOpeningParenthesisExpected = 30078,
    ecPosSubstringExpected = 30079,
    ecPosSeparatorExpected = 30080,
    ecPosTextExpected = 30081,
    ecPosClosingParenthesisExpected = 30082,
    ecExtractOpeningParenthesisExpected = 20277,
    ecExtractFieldExpected = 20278,
    ecExtractFieldUnknown = 20279,
    ecExtractFromExpected = 20280,
    ecExtractSourceExpected = 20281,
    ecExtractClosingParenthesisExpected = 20282,
    ecLengthOpeningParenthesisExpected = 30083,
    ecLengthArgumentExpected = 30085,
    ecLengthClosingParenthesisExpected = 30084,
    ecLastAutoincOpeningParenthesisExpected = 30086,
    ecLastAutoincCommaExpected = 30334,
    ecLastAutoincClosingParenthesisExpected = 30089,
    ecMathFunctionOpeningParenthesisExpected = 20261,
    ecMathFunctionArgumentExpected = 20262,
    ecMathFunctionClosingParenthesisExpected = 20263,
    ecPowerOpeningParenthesisExpected = 20264,
    ecPowerBaseExpected = 20265,
    ecPowerCommaExpected = 20267,
    ecPowerExponentExpected = 20268,
    ecPowerClosingParenthesisExpected = 20266,
    ecRoundOpeningParenthesisExpected = 30502,
    ecRoundNumberExpected = 30503,
    ecRoundDigitsExpected = 30504,
    ecRoundModeExpected = 30505,
    ecRoundModeUnknown = 30512,
    ecRoundClosingParenthesisExpected = 30506,
    ecStringFunctionOpeningParenthesisExpected = 30090,
    ecStringFunctionClosingParenthesisExpected = 30091,
    ecStringFunctionArgumentExpected = 30092,
    ecToStringOpeningParenthesisExpected = 30093,
    ecToStringValueExpected = 30094,
    ecToStringCommaExpected = 30095,
    ecToStringFormatExpected = 30096,
    ecToStringClosingParenthesisExpected = 30097,
    ecSubstringOpeningParenthesisExpected = 30098,
    ecSubstringTextExpected = 30099,
    ecSubstringFromExpected = 30100,
    ecSubstringStartExpected = 30101,
    ecSubstringForExpected = 30103,
    ecSubstringClosingParenthesisExpected = 30104,
    ecToDateOpeningParenthesisExpected = 30105,
    ecToDateTextExpected = 30107,
    ecToDateCommaExpected = 30108,
    ecToDateFormatExpected = 30109,
    ecToDateClosingParenthesisExpected = 30106,

    // Expression nodes: operators, types and fields.
    ecComparisonOperatorUnknown = 30117,
    ecBooleanOperatorUnknown = 30116,
    ecArithmeticOperatorUnknown = 30121,
    ecLikeArgumentNotString = 30120,
    ecExpressionTypeUnknown = 30283,
    ecCastTypeUnsupported = 30466,
    ecFieldNodeFieldNotFound = 30115,
    ecFieldNodeQualifiedFieldNotFound = 30197,
    ecFieldNodeCursorMissing = 30202,
    ecFieldNodeSourceMissing = 30196,
    // Also its BLOB text that cannot be read.
    ecFieldNodeTypeUnknown = 30284,

    // The function library.
    ecStringFunctionUnknown = 30131,
    ecDateFunctionUnknown = 30130,
    ecDateFunctionTypeUnknown = 30287,
    ecSystemFunctionUnknown = 30338,
    ecLastAutoincTableNotOpened = 30513,
    ecLastAutoincFieldNotFound = 30337,
    ecFunctionResultOutOfRange = 30508,

    // The shared table object: table maintenance, record numbers and navigation.
    ecDeletedTableOpen = 20017,
    ecRenamedTableOpen = 10150,
    ecTableFieldNotFound = 30343,
    ecTableFieldNameTaken = 30344,
    ecTableWithoutFields = 10131,
    ecConstraintKindNotImplemented = 30058,
    ecIndexByIDNotFound = 10324,
    ecNavigationRecordManagerMissing = 10015,
    ecNavigationIndexManagerMissing = 10380,
    ecNavigationRecordBufferMissing = 10016,
    // A filtered, ranged or distinct view counted or numbered before the search side serves it.
    ecRecordViewNotNumbered = 30641,

    // Table search: Locate, FindKey and the scans of a restricted view.
    ecLocateWithoutExpression = 10272,
    ecKeySearchWithoutIndex = 20258,
    ecScanIndexNotOpened = 20058,
    ecScanStartConditionInvalid = 10382,
    // The cursor's current record, looked for in the cursor's index before a scan in that
    // index's order: unreadable, read back as another record, without a position.
    ecScanCurrentRecordUnreadable = 10387,
    ecScanCurrentRecordChanged = 10415,
    ecScanCurrentRecordPositionMissing = 10386,
    // A record found by the scanned index that has no position in the cursor's index.
    ecScanFoundRecordPositionMissing = 10432,
    // A filter met before the query engine gave the storage engine its expression services.
    ecFilterEvaluationUnavailable = 30720,
    // A cursor whose record buffer cannot hold a record and its ID for its record filter.
    ecRecordFilterBufferTooSmall = 30721,

    // Index scan conditions.
    ecScanConditionNumberInvalid = 10413,
    // An empty slot of the condition array, or a current record whose ID no longer matches
    // once its position in the cursor's index was found.
    ecScanConditionSlotEmptyOrRecordMoved = 10414,
    ecScanConditionInvalid = 10388,
    // The expression side of index scans: a comparison or null test offered as a key condition.
    ecIndexScanFieldWithoutCursor = 20054,
    ecIndexScanOperandsMissing = 20055,
    ecIndexScanIndexWithoutColumns = 20057,
    ecIndexScanNullTestFieldWithoutCursor = 20254,
    ecIndexScanNullTestIndexWithoutColumns = 20255,

    // Index managers.
    ecIndexNotFound = 20018,
    // An index definition whose type no index kind serves.
    ecIndexKindMissing = 30642,

    // Constraint managers: checks, linking and automatic names.
    ecNotNullFieldNotFound = 30024,
    ecNotNullViolated = 30026,
    ecCheckFieldNotFound = 30028,
    ecCheckMinimumViolated = 30029,
    ecCheckMaximumViolated = 30030,
    ecPrimaryKeyFieldNotFound = 30329,
    ecPrimaryKeyNull = 30330,
    ecConstraintCheckNotImplemented = 30036,
    ecConstraintLinkNotImplemented = 30037,
    ecConstraintNameNotImplemented = 30038,
    ecPrimaryKeyIndexNotFound = 30325,
    ecUniqueIndexNotFound = 30326,
    ecPrimaryKeyColumnNotFound = 30331,
    ecUniqueColumnNotFound = 30332,
    ecConstraintColumnNotFound = 30027,

    // A cursor's BLOB streams.
    // A write to a stream opened for reading, or a field opened for writing a second time.
    ecReadOnlyStreamWriteOrBLOBFieldAlreadyOpened = 10115,
    ecReadOnlyStreamSizeChange = 10116,
    // A table object asked for a cursor BLOB stream before the local engine was installed.
    ecCursorBLOBStreamsNotAvailable = 30780,

    // Disk tables' BLOB pages and BLOB manager.
    // A table's BLOB manager freed while cursors still hold values it cached.
    ecBlobCacheNotReleased = 20150,
    // A cached value to be written to a stream that does not exist.
    ecBlobCacheMissingForStream = 20161,
    ecBlobNotReadForStream = 20162,
    // A value to be deleted whose entry is not on its shared page.
    ecBlobEntryNotFound = 20171,
    // A shared page with no item number left to give.
    ecBlobItemNoInvalid = 20172,
    ecBlobPageFull = 20290,
    ecBlobNotReadForDirectAccess = 20291,
    // A shared BLOB page whose entries do not fit its data area.
    ecBlobPageEntriesInvalid = 30860,
    // A large value's head whose sizes and page count do not agree.
    ecLargeBlobHeadInvalid = 30861,
    // A large value's page list naming pages that cannot be its own: outside the store,
    // repeated, circling or out of place.
    ecLargeBlobPageListInvalid = 30862,
    // A record's BLOB location whose page number names no page of the store.
    ecBlobLocationInvalid = 30863,
    // A value to be read whose entry is not on its shared page.
    ecBlobEntryNotFoundForRead = 30864,
    ecBlobMetadataNotWritten = 30865,
    // The BLOB manager's metadata missing from the stream, or naming an impossible root page.
    ecBlobMetadataNotRead = 30866,
    ecBlobStreamNotRead = 30867,
    ecBlobStreamNotWritten = 30868,
    // A field number that names no BLOB field of the table.
    ecBlobFieldInvalid = 30869,
    // A value with more blocks than a stored value can count.
    ecBlobBlockCountTooLarge = 30870,
    // A page that a BLOB value or the BLOB-page index names but that is no BLOB page.
    ecBlobPageTypeInvalid = 30871,

    // The memory engine: its database, tables, record stores and page stores.
    ecMemoryTableWithoutFields = 10025,
    // A foreign key or an unknown kind of constraint for a memory or disk table.
    ecStoredConstraintKindNotImplemented = 30040,
    ecMemoryRecordSizeZero = 10011,
    ecMemoryRecordNotRetrieved = 10019,
    ecMemoryRecordCountManagerMissing = 10009,
    ecMemoryInsertManagerMissing = 10010,
    ecMemoryDeleteManagerMissing = 10013,
    ecMemoryUpdateManagerMissing = 10014,
    ecMemoryUpdateBufferMissing = 10017,
    ecMemoryInsertBufferMissing = 10018,
    ecMemoryGetRecNoManagerMissing = 10033,
    ecMemorySetRecNoManagerMissing = 10074,
    ecMemoryBLOBStreamBlockMissing = 10112,
    // A BLOB field without its block, or a BLOB closed by a field number out of range.
    ecMemoryBLOBClearBlockMissingOrCloseBLOBFieldNoInvalid = 10118,
    ecMemoryBLOBDirectBlockMissing = 10511,
    ecMemoryBLOBNotRead = 10117,
    ecMemoryBLOBBlockSizeZero = 10420,
    ecMemoryPageAllocationNotReleased = 20037,
    ecMemoryPageReadNotAllocated = 10392,
    ecMemoryPageWriteNotAllocated = 10393,
    ecMemoryPagesAllocatedCountNotWritten = 10362,
    ecMemoryPagesLastPageNoNotWritten = 10363,
    ecMemoryPagesAllocateByNotWritten = 10364,
    ecMemoryPagesPageSizeNotWritten = 10365,
    ecMemoryPagesHeaderSizeNotWritten = 10366,
    ecMemoryPagesPageCountNotWritten = 10367,
    ecMemoryPagesImageNotWritten = 10368,
    ecMemoryPagesAllocatedCountNotRead = 10369,
    ecMemoryPagesLastPageNoNotRead = 10370,
    ecMemoryPagesAllocateByNotRead = 10371,
    ecMemoryPagesPageSizeNotRead = 10372,
    ecMemoryPagesHeaderSizeNotRead = 10373,
    ecMemoryPagesPageCountNotRead = 10374,
    ecMemoryPagesImageNotRead = 10375,
    // A stored page store whose counts, numbers or sizes do not fit together.
    ecMemoryPagesStreamInvalid = 30760,

    // The temporary engine: the "TEMP" database, its tables, record stores and page stores.
    ecTempRecordSizeZero = 10124,
    ecTempSpillNotWritten = 10125,
    ecTempSpillRecordCountInvalid = 10126,
    ecTempRecordNotRetrieved = 10127,
    ecTempSpillWritePositionNotSet = 10128,
    ecTempSpillReadPositionNotSet = 10129,
    ecTempSpillNotRead = 10130,
    ecTempTableWithoutFields = 10132,
    ecTempRecordCountManagerMissing = 10133,
    ecTempInsertManagerMissing = 10134,
    ecTempInsertBufferMissing = 10135,
    ecTempSetRecNoManagerMissing = 10136,
    ecTempGetRecNoManagerMissing = 10137,
    ecTempBLOBStreamFileMissing = 10140,
    ecTempBLOBStreamPositionNotSet = 10141,
    ecTempBLOBStreamNotRead = 10142,
    ecTempBLOBWriteFileMissing = 10144,
    ecTempBLOBNotWritten = 10145,
    ecTempPageReadNotAllocated = 10396,
    ecTempPageWriteNotAllocated = 10397,
    ecTempBLOBWritePositionNotSet = 10422,
    ecTempDirectBLOBFileMissing = 10506,
    ecTempDirectBLOBPositionNotSet = 10507,
    ecTempDirectBLOBNotWritten = 10508,
    ecTempDirectBLOBReadPositionNotSet = 10509,
    ecTempDirectBLOBNotRead = 10510,
    ecTempPageSpillFileMissing = 30482,
    // A stored temporary BLOB value whose sizes do not fit its file.
    ecTempBLOBValueInvalid = 30790,
    // A spilled index page that could not be positioned or written in its spill file.
    ecTempPageSpillNotWritten = 30791,

    // Local session: connecting, creating databases and transactions.
    ecSessionCreateOpenDatabase = 20092,
    ecSessionNotInTransaction = 20229,
    ecSessionPasswordInvalid = 20298,
    // A session asked for its database while the engine's list of databases does not exist.
    ecSessionEngineNotStarted = 30880,
    // A table list asked of a session that is not attached to a database.
    ecSessionNotConnected = 30881,
    // A memory table's BLOB value a cursor's buffer names after another cursor changed or
    // deleted the record.
    ecMemoryBLOBValueGone = 30882,

    // The local cursor (the components' concrete cursor over this process's tables).
    ecLocalTableDataLockWithoutTable = 10260,
    ecLocalTableDataUnlockWithoutTable = 10261,
    ecLocalCreatedTableDataMissing = 20151,
    ecLocalDeletedTableNotFound = 20132,
    ecLocalDeletedTableDataMissing = 10027,
    ecLocalEmptiedTableNotFound = 20133,
    ecLocalEmptiedTableDataMissing = 10073,
    ecLocalRenamedTableNotFound = 20134,
    ecLocalRenamedTableDataMissing = 10151,
    ecLocalRenameTargetExists = 30451,
    ecLocalRenameIntoItself = 30452,
    ecLocalOpenedTableNotFound = 10028,
    ecLocalCopySourceFieldNoInvalid = 10501,
    ecLocalCopyDestFieldNoInvalid = 10502,
    ecLocalAddedIndexExists = 20022,
    ecLocalDeletedIndexNotFound = 20021,
    ecLocalCloseBLOBListMissing = 10119,
    ecLocalCloseBLOBEntryMissing = 10120,
    ecLocalClearBLOBEntryMissing = 10121,
    ecLocalBLOBStreamFieldNoInvalid = 10110,
    ecLocalBLOBStreamListMissing = 10113,
    ecLocalBLOBStreamEntryMissing = 10114,
    ecLocalLockTableWithoutTable = 20221,
    ecLocalUnlockTableWithoutTable = 20222,
    // A record-changing, search or constraint operation of a cursor with no table object.
    ecLocalEditWithoutTable = 30820,
    ecLocalPostWithoutTable = 30690,
    ecLocalDeleteWithoutTable = 30691,
    ecLocalRecordLockedWithoutTable = 30692,
    ecLocalDistinctWithoutTable = 30693,
    ecLocalFilterWithoutTable = 30694,
    ecLocalLocateWithoutTable = 30695,
    ecLocalFindKeyWithoutTable = 30696,
    ecLocalMatchConditionWithoutTable = 30697,
    ecLocalCheckConstraintsWithoutTable = 30698,
    // A filter or search of a cursor while the query engine's parses are not installed.
    ecLocalExpressionsNotAvailable = 30699,
    // The cursor's session is not a local session, or it is not attached to a database.
    ecLocalCursorSessionNotLocal = 30821,
    ecLocalCursorSessionNotConnected = 30822,
    // A table operation of a cursor that has no table object attached.
    ecLocalInitFieldDefsWithoutTable = 30823,
    ecLocalGetRecordWithoutTable = 30824,
    ecLocalRecordCountWithoutTable = 30825,
    ecLocalSetRecNoWithoutTable = 30826,
    ecLocalGetRecNoWithoutTable = 30827,
    ecLocalCompareOrderWithoutTable = 30828,
    ecLocalCopySourceWithoutRecord = 30829,
    ecLocalCopyDestWithoutRecord = 30830,
    // A BLOB field copied into a field that is not a BLOB.
    ecLocalCopyBLOBIntoNonBLOB = 30831,
    ecLocalRenameFieldWithoutTable = 30832,
    ecLocalAddIndexWithoutTable = 30833,
    ecLocalDeleteIndexWithoutTable = 30834,
    ecLocalDeleteAllIndexesWithoutTable = 30835,
    ecLocalFindOrCreateIndexWithoutTable = 30836,
    ecLocalIndexExistsWithoutTable = 30837,
    ecLocalLastAutoincWithoutTable = 30838,
    // OpenTable given no table object.
    ecLocalOpenTableDataMissing = 30839,

    // Session components: the session list, session names and the databases of a session.
    ecInvalidSessionName = 20002,
    // A database of an unknown name, while no kind of database component can be made for it.
    ecTemporaryDatabaseUnavailable = 30800,
    ecSessionListMissing = 30801,
    ecSessionListExists = 30802,
    ecSessionIndexInvalid = 30803,
    ecSessionDatabaseIndexInvalid = 30804,

    // The database component: opening with repair or conversion, its datasets, and the
    // whole-file operations that copy every table into a new file.
    ecDatabaseConversionFailed = 20238,
    ecMaxConnectionsNotPositive = 20274,
    ecCompactFailed = 30456,
    // Compact, repair, password or settings change while no copy engine is installed.
    ecCopyEngineUnavailable = 30670,
    ecDatabaseDataSetIndexInvalid = 30671,
    // The original of a converted file could not be kept under a new name.
    ecConversionOriginalNotKept = 30672,

    // Component definitions: the extended field and index definitions and their conversions.
    ecAdvFieldDefNotFound = 30349,
    ecAdvIndexDefNotFound = 20190,
    ecCheckConstraintFieldNotFound = 30031,
    ecNotNullConstraintFieldNotFound = 30032,
    // A constraint of a kind the extended field definitions cannot carry (a foreign key).
    ecAdvFieldConstraintKindNotImplemented = 30039,
    ecIndexDefNameEmpty = 20048,
    ecIndexDefFieldsEmpty = 20049,
    ecIndexDefFieldNotFound = 20050,
    // An indexed-size list entry that is no whole number.
    ecMaxIndexedSizeNotNumber = 30810,

    // The components' BLOB stream.
    ecBLOBStreamDataSetReadOnly = 10106,

    // The dataset component: states and modes of editing, field data and BLOBs.
    ecDataSetFieldWriteNotEditing = 10007,
    ecDataSetRecordNotRetrieved = 10026,
    ecDataSetPostNotOpen = 10029,
    ecDataSetPostNotEditing = 10030,
    ecDataSetPostReadOnly = 10032,
    ecDataSetDeleteNotOpen = 10068,
    ecDataSetDeleteReadOnly = 10069,
    ecDataSetAddRecordNotOpen = 10075,
    ecDataSetAddRecordNotInserting = 10076,
    ecDataSetAddRecordReadOnly = 10077,
    ecDataSetCreateBlobStreamReadOnly = 10107,
    ecDataSetCursorBlobStreamNotEditing = 10111,
    ecDataSetIndexNotFound = 10325,
    ecDataSetKeyFieldNotInIndex = 20019,
    ecDataSetHandleNotCreated = 20001,
    // A bookmark shorter than a record identifier.
    ecDataSetBookmarkTooShort = 30680,
    // A field of the cursor that no dataset field shows.
    ecDataSetFieldOfCursorFieldMissing = 30681,
    // A BLOB value that an engine value (32-bit size) cannot hold.
    ecDataSetBlobValueTooLarge = 30682,
    // The session gave a dataset a database that is no database component.
    ecDataSetDatabaseNotComponent = 30683,
    // The dataset component: a missing cursor or buffer ("Nil pointer occured").
    ecDataSetReadBookmarkBufferMissing = 10034,
    ecDataSetReadBookmarkDataMissing = 10035,
    ecDataSetReadBookmarkCursorMissing = 10036,
    ecDataSetMoveToBookmarkDataMissing = 10037,
    ecDataSetMoveToBookmarkCursorMissing = 10038,
    ecDataSetClearCalculatedBufferMissing = 10039,
    ecDataSetClearCalculatedCursorMissing = 10040,
    ecDataSetLoadRecordCursorMissing = 10041,
    ecDataSetSetRecNoCursorMissing = 10042,
    ecDataSetGetRecNoCursorMissing = 10043,
    ecDataSetMoveToFirstCursorMissing = 10044,
    ecDataSetMoveToLastCursorMissing = 10045,
    ecDataSetMoveToRecordCursorMissing = 10046,
    ecDataSetMoveToRecordBufferMissing = 10047,
    ecDataSetPostCursorMissing = 10048,
    ecDataSetGetFieldDataCursorMissing = 10050,
    ecDataSetWriteFieldDataCursorMissing = 10051,
    ecDataSetNewRecordBufferCursorMissing = 10052,
    ecDataSetDisposeRecordBufferCursorMissing = 10053,
    ecDataSetClearRecordBufferCursorMissing = 10054,
    ecDataSetRecordSizeCursorMissing = 10055,
    ecDataSetRecordCountCursorMissing = 10056,
    ecDataSetWriteBookmarkFlagMissing = 10057,
    ecDataSetWriteBookmarkDataCursorMissing = 10058,
    ecDataSetReadBookmarkFlagBufferMissing = 10059,
    ecDataSetReadBookmarkFlagCursorMissing = 10060,
    ecDataSetWriteBookmarkDataBufferMissing = 10061,
    ecDataSetCompareBookmarksCursorMissing = 10063,
    ecDataSetEditCursorMissing = 10065,
    ecDataSetCancelCursorMissing = 10066,
    ecDataSetEditBufferMissing = 10067,
    ecDataSetDeleteCursorMissing = 10070,
    ecDataSetDeleteBufferMissing = 10071,
    ecDataSetAddRecordCursorMissing = 10078,
    ecDataSetBlobCursorMissing = 10108,
    ecDataSetInitKeyBufferCursorMissing = 10280,
    ecDataSetAllocateKeyBuffersCursorMissing = 10281,
    ecDataSetActivateFiltersCursorMissing = 10269,
    ecDataSetDeactivateFiltersCursorMissing = 10270,
    ecDataSetSetFilterDataCursorMissing = 10266,
    ecDataSetSetFilterCursorMissing = 10267,
    ecDataSetFindRecordCursorMissing = 10268,
    ecDataSetLocateOnClosedDataSet = 10271,
    ecDataSetSetOnFilterRecordCursorMissing = 10275,
    ecDataSetSetSQLFilterCursorMissing = 10300,
    ecDataSetApplyProjectionCursorMissing = 10320,
    ecDataSetIsDistinctAppliedCursorMissing = 10326,
    ecDataSetResetKeyRangeCursorMissing = 10287,
    ecDataSetGetFieldValueCursorMissing = 10315,
    ecDataSetSetFieldValueCursorMissing = 10316,
    ecDataSetIsIndexActiveCursorMissing = 10381,
    ecDataSetCopyFieldValueCursorMissing = 10500,
    ecDataSetCopyFieldValueDestMissing = 10503,
    ecDataSetCopyFieldValueDestCursorMissing = 10504,
    // Record transfer and the table component's data transfers: a field without a field
    // object, import and export without a cursor, the copy's checks and its destination.
    ecTransferFieldTypeUnsupported = 10499,
    ecTableImportCursorMissing = 10259,
    ecTableExportCursorMissing = 10262,
    ecTableCopyFieldObjectMissing = 20297,
    ecTableCopyIntoItself = 30447,
    ecTableCopyTargetExists = 30448,
    ecTableCopyMemoryTargetExists = 10515,
    ecTableCopyCreateFailed = 30450,
    // Table component: a key, range or query-engine operation without a cursor; Exists or
    // the cursor's opening without an engine session; LASTAUTOINC of a closed table.
    ecTableKeyExclusiveGetCursorMissing = 10282,
    ecTableKeyExclusiveSetCursorMissing = 10283,
    ecTableKeyFieldCountGetCursorMissing = 10284,
    ecTableKeyFieldCountSetCursorMissing = 10285,
    ecTableBeginKeyEditCursorMissing = 10286,
    ecTableEndKeyEditCursorMissing = 10288,
    ecTableFillKeyBufferCursorMissing = 10289,
    ecTableGotoKeyCursorMissing = 10290,
    ecTableGotoNearestCursorMissing = 10291,
    ecTableSetCursorRangeCursorMissing = 10296,
    ecTableFillMasterRangeCursorMissing = 10299,
    ecTableFindOrCreateIndexCursorMissing = 10311,
    ecTableApplyDistinctCursorMissing = 10319,
    ecTableIndexExistsCursorMissing = 10514,
    ecTableExistsDatabaseClosed = 30643,
    ecTableCursorDatabaseClosed = 30644,
    ecTableLastAutoincTableClosed = 30645,
    // Table component maintenance: arguments, field definitions, the transaction guards and the
    // exclusive lock an index change needs.
    ecTableAddIndexNameEmpty = 20046,
    ecTableAddIndexFieldsEmpty = 20047,
    ecTableAddIndexInTransaction = 20175,
    ecTableDeleteIndexInTransaction = 20177,
    ecTableDeleteAllIndexesInTransaction = 20178,
    ecTableRenameFieldInTransaction = 20179,
    ecTableRestructureInTransaction = 20180,
    ecTableRenameInTransaction = 20181,
    ecTableCreateInTransaction = 20182,
    ecTableDeleteInTransaction = 20183,
    ecTableAddIndexNotExclusive = 20228,
    ecTableBlobCompressionModeInvalid = 20257,
    ecTableFieldSizeInvalid = 30453,
    ecTableFieldNameMissing = 30499,
    // Relational operators: field access, select lists, result tables and the table operator.
    ecAOTableOpenFailed = 10303,
    ecAOFieldNotFound = 10305,
    ecAOGetFieldNameNumberInvalid = 10306,
    ecAOGetFieldValueNumberInvalid = 10307,
    ecAOResultIndexDatasetMissing = 10308,
    ecAOFieldLinkSourceMissing = 10309,
    ecAOHiddenFieldRead = 10310,
    ecAOHiddenFieldInResultTable = 10312,
    ecAOHiddenFieldInFinish = 10314,
    ecAOGetFieldTypeNumberInvalid = 10376,
    ecAOGetFieldSizeNumberInvalid = 10377,
    ecAOGetFieldPrecisionNumberInvalid = 10378,
    ecAOTransferIndexTableMissing = 10513,
    ecAOOrderByFieldNumberInvalid = 20243,
    ecAOTableNameInvalid = 30327,
    // The SQL statement processor: dispatch, the syntax all statements share, the transaction
    // statements, and statements the processor cannot run yet.
    ecSQLBlankCommand = 30145,
    ecSQLCreateObjectTypeExpected = 30147,
    ecSQLCreateUnexpectedEnd = 30148,
    ecSQLDropObjectTypeExpected = 30149,
    ecSQLDropUnexpectedEnd = 30150,
    ecSQLAlterObjectTypeExpected = 30151,
    ecSQLAlterUnexpectedEnd = 30152,
    ecSQLRenameUnexpectedEnd = 30353,
    ecSQLUnknownStatementKeyword = 30153,
    ecSQLStatementTokenExpected = 30154,
    ecSQLEndOfCommandExpected = 20260,
    ecSQLUnexpectedEndOfCommand = 30161,
    ecSQLPseudonymExpected = 30177,
    ecSQLTableNameExpected = 30230,
    ecSQLTableNameAfterMemoryExpected = 30231,
    ecSQLQuotedPasswordExpected = 30238,
    ecSQLStartUnexpectedEnd = 30459,
    ecSQLTransactionKeywordExpected = 30460,
    ecSQLFieldNameListTokenUnexpected = 10406,
    ecSQLFieldNameListNameExpected = 10408,
    ecSQLFieldReferenceExpected = 10409,
    ecSQLFieldReferenceListTokenUnexpected = 10410,
    ecSQLStatementNotAvailable = 30576,
    ecSQLTransactionDatabaseMissing = 30577,
    // Join conditions: a field of an equality found in more than one column.
    ecJoinFirstFieldAmbiguous = 10404,
    ecJoinSecondFieldAmbiguous = 10405,
    // The join and set operators: key lists, key and row comparisons, set operation types and
    // column pairs.
    ecJoinKeysNotComparable = 10328,
    ecJoinListLengthsDiffer = 10330,
    ecJoinFirstFieldInvalid = 10331,
    ecJoinSecondFieldInvalid = 10332,
    ecJoinFieldsFromOneTable = 10334,
    ecUnionValuesNotComparable = 10335,
    ecUnionTypeInvalid = 10336,
    ecUnionFieldListEmpty = 10337,
    ecUnionPairListLengthsDiffer = 10338,
    ecUnionNoFieldPair = 10339,
    ecJoinKeyListLengthsDiffer = 30930,
    // SELECT: operators the tree builder reaches that are not built yet.
    ecSQLJoinNotSupported = 30900,
    ecSQLSetOperationNotSupported = 30901,
    ecSQLGroupByNotSupported = 30902,
};

// The name of Code as written above ("ecPageNotRead"); nullptr for a number without a name.
const char* SKNResultCodeName(int32_t Code);
