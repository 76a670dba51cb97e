-- The avatars bucket holds small square pictures (the application uploads
-- 512 x 512 JPEGs of a few hundred kilobytes at most), and every member who
-- sees a person or a team downloads them. An upload above 1 MiB is refused
-- ("Payload too large"), whoever sends it.
update storage.buckets set file_size_limit = 1048576 where id = 'avatars';
