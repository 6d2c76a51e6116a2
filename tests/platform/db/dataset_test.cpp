// smoke
#include <gtest/gtest.h>
#include "vector_dataset.h"

TEST(DataSetSmoke, Opens) {
    TVectorDataSet D(nullptr, {{"Id", TFieldType::ftInteger}, {"Name", TFieldType::ftString, 20}});
    D.AddRow({"1", "Ann"});
    D.AddRow({"2", "Bob"});
    D.Open();
    EXPECT_EQ(D.FieldByName("Name")->AsString(), "Ann");
    D.Next();
    EXPECT_EQ(D.FieldByName("Name")->AsString(), "Bob");
    D.Next();
    EXPECT_TRUE(D.Eof());
}
