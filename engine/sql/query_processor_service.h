// The query component's SQL processor: the components ask for one through the factory they
// declare (engine/components/query.h); the query engine's start-up installs the local SQL
// processor there and its shut-down takes it out.
#pragma once

void InstallQueryProcessorService();
void RemoveQueryProcessorService();
