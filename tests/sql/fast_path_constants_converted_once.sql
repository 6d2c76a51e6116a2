-- Texts compared with dates and times are read in the column's type once: both bounds, a text
-- written before the column, two forms of a date, nulls in the column, a text compared with a
-- number (compared as texts, left as it was), and the same in a join's condition.
create table visits (id integer, d date, t time, f float, c varchar(10));
insert into visits values (1, '01/03/2026', '08:00:00', 1.5, 'a'), (2, '04/03/2026', '12:30:00', 2.5, 'b'), (3, '09/03/2026', '18:00:00', 3.5, 'c'), (4, null, null, null, null), (5, '20/03/2026', '23:59:00', 10, 'k');
create table guests (c varchar(10), name varchar(10));
insert into guests values ('a', 'Ann'), ('b', 'Ben'), ('k', 'Kim');
select 'both' as q, id, d from visits where d >= '02/03/2026' and d <= '2026-03-19'
union all
select 'left' as q, id, d from visits where '2026-03-04' >= d
union all
select 'time' as q, id, d from visits where t > '12:29:59' and '23:59:00' > t
union all
select 'text' as q, id, d from visits where f <= '11.5'
union all
select 'join' as q, visits.id, visits.d from visits inner join guests on visits.c = guests.c where visits.d > '01/03/2026';
