-- The booking sheet's click: the stays an OR of indexed conditions finds, each joined to its
-- guest by the guests' index. A stay without a guest, or whose guest code is longer than the
-- guests' column, finds none; codes differing in letter case are different guests.
create table guests (code varchar(6), name varchar(20));
create unique index guests_code on guests (code);
create table stays (id integer, guest varchar(10), arrival varchar(10), room varchar(4));
create index stays_arrival on stays (arrival);
create index stays_room on stays (room);
insert into guests values ('G001', 'Okafor'), ('G002', 'Lindqvist'), ('G003', 'Moreau'),
  ('g002', 'lower-case twin');
insert into stays values (1, 'G001', '2024-03-01', '12'), (2, 'G002', '2024-02-27', '12'),
  (3, 'G003', '2024-03-01', '14'), (4, null, '2024-03-01', '12'),
  (5, 'G0030000', '2024-03-01', '12'), (6, 'g002', '2024-04-01', '16'),
  (7, 'G001', '2024-03-02', '15'), (null, 'G003', null, '12');
select s.id, g.code, g.name from stays s inner join guests g on s.guest = g.code
  where s.arrival = '2024-03-01' or s.room = '12' or s.room = '16'
order by s.id
