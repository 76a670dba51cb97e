-- Deleting an account deletes the account's projects as delete_project did
-- before 0779: each project's row first, then its rows. A member's change
-- of one of those rows under way at the same moment (a shot edit) holds
-- its row and then needs the project's row: the two deadlocked and one
-- failed ("deadlock detected", 40P01), the account deletion or the edit.
--
-- delete_my_account now takes its projects as delete_project does: their
-- rows against other changes of the projects themselves (in the order of
-- their ids), then the rows changes lock first (app_private.
-- lock_project_rows), then the deletion. Otherwise as in 0510.
create or replace function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  uid uuid := auth.uid();
  v_prefixes text[];
  v_projects uuid[];
begin
  if uid is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  -- The account's sessions, then its refresh tokens, in the order a token
  -- refresh and a sign-out take them: a refresh running at the same moment
  -- then waits for the deletion (or the deletion for it) instead of both
  -- deadlocking.
  perform 1 from auth.sessions s where s.user_id = uid order by s.id for update;
  perform 1 from auth.refresh_tokens t where t.user_id::text = uid::text order by t.id for update;
  select coalesce(array_agg(x.id), '{}') into v_projects
    from (select p.id from public.projects p where p.owner_id = uid order by p.id for no key update) x;
  perform app_private.lock_project_rows(v_projects);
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
