-- Groups of a join whose other table gives only its join key, where the index of that key cuts
-- a long one: that is found out on the way through the index's entries, and the join answers.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table longguests (code varchar(300), name varchar(10));
insert into longguests select 'L' || d, 'short' from digits;
insert into longguests values ('L' || '0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789', 'long');
create index bylongcode on longguests (code);
create table longstays (guest varchar(300), total integer);
insert into longstays select 'L' || d, d from digits;
insert into longstays values ('L' || '0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789', 100);
select case when total > 5 then 1 else 0 end as big, count(*) as n, sum(total) as total from longstays inner join longguests on longstays.guest = longguests.code group by big;
