// GROUP BY and aggregates in a select list are refused until the grouping operator is built.
#include "engine/sql/select_operators.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"

std::unique_ptr<TSKNAO> SKNMakeGroupByAO(std::unique_ptr<TSKNAO>,
                                         const std::vector<TSKNSelectListItem>&,
                                         std::unique_ptr<TSKNFields>) {
    throw ESKNException(ecSQLGroupByNotSupported, "Grouping is not supported yet");
}
