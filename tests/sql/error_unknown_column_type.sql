-- INT is no type name of the engine.
create table t (a int)
