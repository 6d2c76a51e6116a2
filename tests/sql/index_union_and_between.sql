-- Conditions that indexes serve in parts: an OR whose every side an index serves is read as
-- the union of their index ranges, and a BETWEEN as one range. Each gives the rows its
-- conditions give: a row that both sides of an OR hold comes once, nulls never match, and
-- BETWEEN compares texts ignoring case.
create table guests (code varchar(6), name varchar(20));
create unique index guests_code on guests (code);
create table stays (id integer, guest varchar(10), arrival varchar(10), departure varchar(10),
  room varchar(4), moved_to integer, cancelled varchar(5));
create index stays_id on stays (id);
create index stays_arrival on stays (arrival);
create index stays_departure on stays (departure);
create index stays_room on stays (room);
create index stays_moved_to on stays (moved_to);
insert into guests values ('G001', 'Okafor'), ('G002', 'Lindqvist'), ('G003', 'Moreau'),
  ('G004', 'Tanaka'), ('G005', 'Novak'), ('g002', 'lower-case twin');
insert into stays values (1, 'G001', '2024-03-01', '2024-03-04', '12', null, 'False'),
  (2, 'G002', '2024-02-27', '2024-03-01', '12', null, 'False'),
  (3, 'G003', '2024-03-01', '2024-03-02', '14', 12, 'False'),
  (4, 'G004', '2024-02-20', '2024-03-01', '15', 12, 'False'),
  (5, 'G005', '2024-03-01', '2024-03-01', '12', 12, 'False'),
  (6, 'G001', '2024-03-01', '2024-03-05', '12', null, 'True'),
  (7, 'G002', '2024-03-02', '2024-03-06', '12', null, 'False'),
  (8, null, '2024-03-01', null, null, null, 'False'),
  (9, 'G0030000', '2024-03-01', '2024-03-03', '12', null, 'False'),
  (10, 'g002', '2024-04-01', '2024-04-03', '16', null, 'False'),
  (null, 'G003', null, '2024-03-01', '12', 12, 'False');
select 'sheet right click' as q, id, guest from stays
  where cancelled = 'False' and (arrival = '2024-03-01' or departure = '2024-03-01')
    and (room = '12' or moved_to = 12)
union all
select 'between', id, guest from stays where id between 3 and 6 or moved_to between 11 and 12
union all
select 'text between', id, guest from stays where guest between 'g002' and 'G003'
union all
select 'one side without index', id, guest from stays where id = 1 or cancelled = 'True'
union all
select 'contradiction', id, guest from stays where (id > 5 and id < 2) or room = '14'
order by 1, 2
