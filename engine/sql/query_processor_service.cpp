#include "engine/sql/query_processor_service.h"

#include <memory>

#include "engine/components/query.h"
#include "engine/sql/sql_processor.h"

namespace {

// The local SQL processor behind the query component's interface.
class TSKNQueryProcessorAdapter final : public TSKNQueryProcessor {
public:
    explicit TSKNQueryProcessorAdapter(TSKNDataSet* Query) : FProcessor(Query) {}

    void TakeUpLeftover(std::unique_ptr<TSKNQueryProcessorLeftover> Leftover) override {
        FProcessor.TakeUpLeftover(std::move(Leftover));
    }
    std::unique_ptr<TSKNQueryProcessorLeftover> Leave() override { return FProcessor.Leave(); }
    void SetRequestLive(bool Value) override { FProcessor.SetRequestLive(Value); }
    void SetInMemory(bool Value) override { FProcessor.SetInMemory(Value); }
    void PrepareStatement(const std::string& SQLText) override {
        FProcessor.PrepareStatement(SQLText);
    }
    void PrepareSharedStatement(std::shared_ptr<const std::string> SQLText) override {
        FProcessor.PrepareStatement(std::move(SQLText));
    }
    TSKNCursor* OpenQuery() override { return FProcessor.OpenQuery(); }
    void ExecuteQuery() override { FProcessor.ExecuteQuery(); }
    bool ReadOnly() const override { return FProcessor.ReadOnly(); }
    int64_t RowsAffected() const override { return FProcessor.RowsAffected(); }
    void ClearParams() override { FProcessor.SQLParams().Clear(); }
    TSKNVariant& AddParam(const std::string& Name) override {
        TSKNSQLParam* Param = FProcessor.SQLParams().AddCreated();
        Param->Name = Name;
        return *Param;
    }

private:
    TSKNLocalSQLProcessor FProcessor;
};

}  // namespace

void InstallQueryProcessorService() {
    SetQueryProcessorFactory([](TSKNDataSet* Query) -> std::unique_ptr<TSKNQueryProcessor> {
        return std::make_unique<TSKNQueryProcessorAdapter>(Query);
    });
}

void RemoveQueryProcessorService() { SetQueryProcessorFactory(nullptr); }
