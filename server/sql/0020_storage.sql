-- Storage metadata as the hosted storage service keeps it: buckets, objects
-- (the file bytes live under the backend's data folder), the path helpers,
-- and the object policies of the two buckets the client uses.

create schema if not exists storage;
grant usage on schema storage to anon, authenticated, service_role;

create table storage.buckets (
  id                 text primary key,
  name               text not null unique,
  owner              uuid,
  owner_id           text,
  public             boolean not null default false,
  file_size_limit    bigint,
  allowed_mime_types text[],
  created_at         timestamptz not null default now(),
  updated_at         timestamptz not null default now()
);

create table storage.objects (
  id               uuid primary key default gen_random_uuid(),
  bucket_id        text not null references storage.buckets (id),
  name             text not null,
  owner            uuid,
  owner_id         text,
  metadata         jsonb,
  user_metadata    jsonb,
  version          text,
  path_tokens      text[] generated always as (string_to_array(name, '/')) stored,
  created_at       timestamptz not null default now(),
  updated_at       timestamptz not null default now(),
  last_accessed_at timestamptz not null default now(),
  unique (bucket_id, name)
);
create index objects_bucket_name_idx on storage.objects (bucket_id, name text_pattern_ops);

-- 'u1/a/b.png' -> {u1,a}
create or replace function storage.foldername(name text) returns text[]
language plpgsql immutable as $$
declare
  _parts text[];
begin
  select string_to_array(name, '/') into _parts;
  return _parts[1 : array_length(_parts, 1) - 1];
end
$$;

-- 'u1/a/b.png' -> 'b.png'
create or replace function storage.filename(name text) returns text
language plpgsql immutable as $$
declare
  _parts text[];
begin
  select string_to_array(name, '/') into _parts;
  return _parts[array_length(_parts, 1)];
end
$$;

-- 'u1/a/b.png' -> 'png'
create or replace function storage.extension(name text) returns text
language plpgsql immutable as $$
declare
  _parts text[];
  _filename text;
begin
  select string_to_array(name, '/') into _parts;
  select _parts[array_length(_parts, 1)] into _filename;
  return reverse(split_part(reverse(_filename), '.', 1));
end
$$;

grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
  to anon, authenticated, service_role;
grant select on storage.buckets to anon, authenticated;
grant all on storage.buckets to service_role;
grant all on storage.objects to anon, authenticated, service_role;

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;

create policy buckets_read on storage.buckets for select to anon, authenticated using (true);

insert into storage.buckets (id, name, public) values
  ('avatars', 'avatars', false),
  ('shot-reference-images', 'shot-reference-images', false);

-- avatars: every signed-in user sees the pictures (members, comment authors);
-- a user writes under the folder named by their own id; team owners and
-- admins write under "teams/<team id>/".
create or replace function app_private.may_write_avatar(p_name text) returns boolean
language sql stable as $$
  select (storage.foldername(p_name))[1] = auth.uid()::text
      or ((storage.foldername(p_name))[1] = 'teams'
          and app_private.team_role(app_private.try_uuid((storage.foldername(p_name))[2]))
              in ('owner', 'admin'))
$$;

-- shot-reference-images: keys begin with the project id; members read,
-- editors write.
create or replace function app_private.reference_image_level(p_name text) returns integer
language sql stable as $$
  select app_private.project_level(app_private.try_uuid((storage.foldername(p_name))[1]))
$$;
grant execute on function app_private.may_write_avatar(text), app_private.reference_image_level(text)
  to anon, authenticated, service_role;

create policy avatars_select on storage.objects for select to authenticated
  using (bucket_id = 'avatars');
create policy avatars_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'avatars' and app_private.may_write_avatar(name));
create policy avatars_update on storage.objects for update to authenticated
  using (bucket_id = 'avatars' and app_private.may_write_avatar(name))
  with check (bucket_id = 'avatars' and app_private.may_write_avatar(name));
create policy avatars_delete on storage.objects for delete to authenticated
  using (bucket_id = 'avatars' and app_private.may_write_avatar(name));

create policy reference_images_select on storage.objects for select to authenticated
  using (bucket_id = 'shot-reference-images' and app_private.reference_image_level(name) >= 0);
create policy reference_images_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'shot-reference-images' and app_private.reference_image_level(name) >= 2);
create policy reference_images_update on storage.objects for update to authenticated
  using (bucket_id = 'shot-reference-images' and app_private.reference_image_level(name) >= 2)
  with check (bucket_id = 'shot-reference-images' and app_private.reference_image_level(name) >= 2);
create policy reference_images_delete on storage.objects for delete to authenticated
  using (bucket_id = 'shot-reference-images' and app_private.reference_image_level(name) >= 2);
