
create table t (a varchar(10) collate nocase)
