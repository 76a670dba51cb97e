-- delete_my_account removes, besides the caller's projects, teams, profile
-- and own avatars, the stored objects of the projects it deletes: their
-- reference images ("shot-reference-images/<project id>/...") and the image
-- copies of their client review versions ("review-images/<project id>/...").
-- The stored files follow their rows (the storage service removes files
-- without a row).
--
-- The caller's memberships in other people's projects are removed before
-- the account: their removal is recorded as activity with the caller as
-- actor, which must happen while the account still exists (the account's
-- removal then clears the actor). Before this, the account of anyone who
-- was a member of another project could not be deleted.
create or replace function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  uid uuid := auth.uid();
  v_prefixes text[];
begin
  if uid is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  select coalesce(array_agg(p.id::text || '/'), '{}') into v_prefixes
    from public.projects p where p.owner_id = uid;
  delete from public.projects where owner_id = uid;
  delete from public.teams where owner_id = uid;
  if to_regclass('storage.objects') is not null then
    delete from storage.objects o
     where (o.bucket_id = 'avatars' and split_part(o.name, '/', 1) = uid::text)
        or (o.bucket_id in ('shot-reference-images', 'review-images')
            and split_part(o.name, '/', 1) || '/' = any (v_prefixes));
  end if;
  delete from public.memberships where user_id = uid;
  delete from auth.users where id = uid;
end;
$$;
revoke execute on function public.delete_my_account() from public;
grant execute on function public.delete_my_account() to authenticated, service_role;
