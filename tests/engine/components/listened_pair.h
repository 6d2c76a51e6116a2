// Two datasets, one stepped or sought with a shortcut and one without, listened to the same way
// (a scroll event, a data source, as a case asks), with what each told its listeners counted.

#pragma once

#include "platform/db/data_link.h"
#include "platform/db/dataset.h"

class TListenedPair {
public:
    TListenedPair(TDataSet& Quick, TDataSet& Plain, bool ScrollEvent, bool DataSource) {
        if (ScrollEvent) {
            Quick.AfterScroll = [this](TDataSet*) { ++QuickSeen; };
            Plain.AfterScroll = [this](TDataSet*) { ++PlainSeen; };
        }
        if (DataSource) {
            FQuickSource.OnDataChange = [this](TObject*, TField*) { ++QuickSeen; };
            FPlainSource.OnDataChange = [this](TObject*, TField*) { ++PlainSeen; };
            FQuickSource.SetDataSet(&Quick);
            FPlainSource.SetDataSet(&Plain);
        }
    }
    TListenedPair(const TListenedPair&) = delete;
    TListenedPair& operator=(const TListenedPair&) = delete;

    // The data sources let go of their datasets (scroll events still count).
    void StopListening() {
        FQuickSource.SetDataSet(nullptr);
        FPlainSource.SetDataSet(nullptr);
    }

    int QuickSeen = 0;
    int PlainSeen = 0;

private:
    TDataSource FQuickSource{nullptr};
    TDataSource FPlainSource{nullptr};
};
