-- An index on a var bytes column takes its values and orders them byte by byte, a value before
-- the longer values it begins: here a column indexed whole (v) beside one cut to its indexed
-- size (w), in a file table, read in the order of v.
create table t (id integer, v varbytes(4), w varbytes(40));
create index tv on t (v);
create index tw on t (w);
insert into t values (1, MimeToBin('3q2+7w=='), MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQg'));
insert into t values (2, MimeToBin('3q2+'), MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQQ'));
insert into t values (3, MimeToBin('AP8A/w=='), MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQ='));
insert into t values (4, MimeToBin('AA=='), MimeToBin('/////////////////////////////////////////////////////w=='));
insert into t values (5, MimeToBin('3q2/'), MimeToBin('AA=='));
update t set v = MimeToBin('AP8='), w = MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQg') where id = 2;
select id, v from t order by v
